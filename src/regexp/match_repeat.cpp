// Repeats of single atoms and bracket classes, greedy and lazy.
//
// An atom repeat is a loop: it matches its units in its own frame and calls
// the rest of the pattern once per count tried, so it costs one level of the
// nesting budget whatever its count. The greedy class repeat recurses once
// per character instead, and so is bounded by the budget.
#include "regexp/char_tests.h"
#include "regexp/match.h"
#include "regexp/start_bytes.h"
#include "strings/findc.h"

namespace nemch {
namespace {

// Width of the last character of [begin, end), found from its end: a lead
// byte up to six bytes back whose sequence ends exactly at end, else one
// byte. Equal to scanning the text forward from begin, since every byte that
// is not a continuation byte starts a character of that scan.
int32_t lastCharWidth(const uint8_t* begin, const uint8_t* end) {
    if (end[-1] < 0x80) return 1;
    for (int32_t k = 2; k <= kUtf8MaxLength && end - k >= begin; ++k) {
        const uint8_t lead = end[-k];
        if ((lead & 0xC0) == 0x80) continue;
        return utf8SequenceLength(end - k, k) == k ? k : 1;
    }
    return 1;
}

// Width of the last unit of the `consumed` bytes at p.
int32_t lastUnitWidth(const Node& atom, const uint8_t* p, int32_t consumed, int32_t length,
                      const MatchContext& ctx) {
    switch (atom.op) {
    case NodeByte:
    case NodeAnyByte: return 1;
    case NodeBackref: return ctx.captures[atom.backrefSlot()].length;
    case NodeGrapheme: {
        // Clusters have no end marker: scan them again from the start.
        int32_t at = 0;
        int32_t width = 0;
        while (at < consumed) {
            width = matchUnit(atom, p + at, length - at, ctx);
            at += width;
        }
        return width;
    }
    default: return lastCharWidth(p, p + consumed);
    }
}

// Whether the repeat can match `min` units in `length` bytes at all.
bool roomForMinimum(const Node& atom, int32_t min, int32_t length, const MatchContext& ctx) {
    const int64_t unit = atom.op == NodeBackref ? ctx.captures[atom.backrefSlot()].length : 1;
    return int64_t{min} * unit <= length;
}

// Matches the first `min` units; returns the bytes they take, or -1.
int32_t matchMinimum(const Node& atom, const uint8_t* p, int32_t length, int32_t min,
                     const MatchContext& ctx) {
    int32_t consumed = 0;
    for (int32_t count = 0; count < min; ++count) {
        const int32_t w = matchUnit(atom, p + consumed, length - consumed, ctx);
        if (w < 0) return -1;
        consumed += w;
    }
    return consumed;
}

}  // namespace

namespace {

const MatchContext::ClassBits& classBitsFor(MatchContext& ctx, int32_t k) {
    MatchContext::ClassBits& e = ctx.classBits[k % MatchContext::kClassBitsSlots];
    if (e.node == k && e.options == ctx.options) return e;
    e.node = k;
    e.options = ctx.options;
    e.plain = classAsciiMembers(ctx.nodes, k, ctx.options, e.bits);
    return e;
}

}  // namespace

// classMatch, answered from the class's ASCII bits where they exist.
inline bool acceptsWith(const MatchContext::ClassBits& e, const MatchContext& ctx, int32_t k, const uint8_t* p,
                        int32_t left, int32_t* width) {
    const uint8_t b = p[0];
    if (b < 0x80 && e.plain) {
        *width = 1;
        return (e.bits[b >> 6] >> (b & 63)) & 1;
    }
    return classMatch(ctx.nodes, k, p, left, ctx.options, width, &ctx.categories);
}

bool classAccepts(MatchContext& ctx, int32_t k, const uint8_t* p, int32_t left, int32_t* width) {
    return acceptsWith(classBitsFor(ctx, k), ctx, k, p, left, width);
}

namespace {

// Whether the rest of the pattern, from node `next`, can begin at p with
// `left` bytes: false only when it starts with an atom or class that it needs
// at least once and that does not match there, so that calling it would fail
// at once. While the nesting budget is nearly spent such a call might run
// into it instead, and then it is always made.
bool restCanStartAt(MatchContext& ctx, int32_t next, const uint8_t* p, int32_t left) {
    // The end of a group that does not repeat goes on with what follows it
    // (under the same options here), two levels deeper.
    int32_t depthNeeded = 2;
    while (next < ctx.nodeEnd && ctx.nodes[next].op == NodeGroupEnd) {
        const Node& end = ctx.nodes[next];
        if (end.endGroupId() <= 0 || repeatAt(ctx, next + 1) != nullptr ||
            static_cast<uint32_t>(end.restoreOptions()) != ctx.options)
            return true;
        ++next;
        depthNeeded += 2;
    }
    if (next >= ctx.nodeEnd || ctx.depthLeft < depthNeeded) return true;
    const Node& n = ctx.nodes[next];
    if (n.op == NodeByteRun) {
        const bool caseless = (ctx.options & kOptionIgnoreCase) != 0;
        return left >= n.runLength() && (caseless || p[0] == n.runBytes()[0]);
    }
    if (n.op != NodeClass && !isCharacterAtom(n.op)) return true;
    const int32_t quantifier = n.op == NodeClass ? next + n.classMemberCount() + 1 : next + 1;
    if (const Node* q = repeatAt(ctx, quantifier); q != nullptr && q->repeatMin() == 0) return true;
    if (left < 1) return false;
    int32_t width;
    if (n.op == NodeClass) return classAccepts(ctx, next, p, left, &width);
    return matchUnit(n, p, left, ctx) >= 0;
}

// Takes up to `room` more units after the first `consumed` bytes, while bytes
// are left, and returns the bytes consumed then. Units of one byte and the
// dot without a bound are taken by scanning; the rest one by one. An empty
// unit ends the run: more of them would end at the same place.
int32_t extendGreedy(const Node& atom, const uint8_t* p, int32_t length, int64_t room, int32_t consumed,
                     const MatchContext& ctx) {
    if (atom.op == NodeAnyByte) return consumed + static_cast<int32_t>(room < length - consumed ? room : length - consumed);
    const bool dotAll = (ctx.options & kOptionDotAll) != 0;
    if (atom.op == NodeShorthand) {
        const int32_t letter = atom.letter();
        if (letter == 'd' || letter == 's' || letter == 'w') {
            // Only ASCII bytes pass these tests: every unit is one byte.
            const ByteSet& set = *shorthandByteSet(letter, dotAll);
            const int32_t limit = room < length - consumed ? consumed + static_cast<int32_t>(room) : length;
            while (consumed < limit && set.has(p[consumed])) ++consumed;
            return consumed;
        }
        if (letter == '.' && room >= length - consumed) {
            // Characters up to the next newline (or the end), with no bound
            // that could stop them sooner.
            if (dotAll) return length;
            int32_t newline = -1;
            nemsFindC_8u_impl(p + consumed, length - consumed, '\n', &newline);
            return newline < 0 ? length : consumed + newline;
        }
    }
    if (atom.op == NodeByte && (ctx.options & kOptionIgnoreCase) == 0) {
        const uint8_t b = static_cast<uint8_t>(atom.byteValue());
        const int32_t limit = room < length - consumed ? consumed + static_cast<int32_t>(room) : length;
        while (consumed < limit && p[consumed] == b) ++consumed;
        return consumed;
    }
    for (; room > 0 && consumed < length; --room) {
        const int32_t w = matchUnit(atom, p + consumed, length - consumed, ctx);
        if (w < 0) break;
        consumed += w;
        if (w == 0) break;
    }
    return consumed;
}

// The first bytes of the characters that one match of the single atom or
// class at nodes[i] can begin with; false when they are not known cheaply.
bool firstBytesOf(MatchContext& ctx, int32_t i, ByteSet* set) {
    const Node& n = ctx.nodes[i];
    const bool caseless = (ctx.options & kOptionIgnoreCase) != 0;
    *set = ByteSet{{0, 0, 0, 0}};
    switch (n.op) {
    case NodeByte:
    case NodeByteRun: {
        const uint8_t b = n.op == NodeByte ? static_cast<uint8_t>(n.byteValue()) : n.runBytes()[0];
        set->add(b);
        if (caseless && isAsciiLetter(b ^ 0x20u)) set->add(b ^ 0x20u);
        return true;
    }
    case NodeShorthand:
        if (const ByteSet* s = shorthandByteSet(n.letter(), (ctx.options & kOptionDotAll) != 0)) {
            *set = *s;
            return true;
        }
        return false;
    case NodeClass: {
        const MatchContext::ClassBits& e = classBitsFor(ctx, i);
        if (!e.plain) return false;
        set->bits[0] = e.bits[0];
        set->bits[1] = e.bits[1];
        set->addRange(0x80, 0xFF);
        return true;
    }
    default:
        return false;
    }
}

// Whether giving units of the greedy atom back cannot help: the rest of the
// pattern needs at once a character that no unit can begin with, so it fails
// at every place a given-back unit starts, and only the place after the
// whole run is worth a call. (The calls left out would fail at their first
// node, unless the nesting budget were nearly spent.)
bool unitsNeverStartTheRest(MatchContext& ctx, int32_t atomIndex, int32_t after) {
    const Node& next = ctx.nodes[after];
    const int32_t quantifier = next.op == NodeClass ? after + next.classMemberCount() + 1 : after + 1;
    if (const Node* q = repeatAt(ctx, quantifier); q != nullptr && q->repeatMin() == 0 && next.op != NodeByteRun)
        return false;
    ByteSet units;
    ByteSet needed;
    if (!firstBytesOf(ctx, atomIndex, &units) || !firstBytesOf(ctx, after, &needed)) return false;
    for (int i = 0; i < 4; ++i)
        if ((units.bits[i] & needed.bits[i]) != 0) return false;
    return true;
}

bool backOffIsVain(MatchContext& ctx, int32_t atomIndex, int32_t after) {
    if (after >= ctx.nodeEnd || ctx.depthLeft < 2) return false;
    MatchContext::BackOffRule& rule = ctx.backOffRules[atomIndex % 8];
    if (rule.node != atomIndex || rule.options != ctx.options) {
        rule.node = atomIndex;
        rule.options = ctx.options;
        rule.vain = unitsNeverStartTheRest(ctx, atomIndex, after);
    }
    return rule.vain;
}

// Atoms whose every unit is one byte.
bool oneByteUnits(const Node& atom) {
    if (atom.op == NodeAnyByte || atom.op == NodeByte) return true;
    return atom.op == NodeShorthand && (atom.letter() == 'd' || atom.letter() == 's' || atom.letter() == 'w');
}

MatchResult atomRepeatGreedy(const uint8_t* p, int32_t length, MatchContext& ctx, const Node& atom,
                             int32_t min, int32_t max, int32_t after) {
    // Counts up to max and up to the bytes left on entry.
    const int64_t most = max < length ? max : length;
    int32_t minimum;
    int32_t consumed;
    if (oneByteUnits(atom)) {
        // The minimum and the rest in one scan: a count is its bytes.
        consumed = extendGreedy(atom, p, length, most, 0, ctx);
        if (consumed < min) return MatchFailed;
        minimum = min;
    } else {
        if (!roomForMinimum(atom, min, length, ctx)) return MatchFailed;
        minimum = matchMinimum(atom, p, length, min, ctx);
        if (minimum < 0) return MatchFailed;
        consumed = most - min > 0 ? extendGreedy(atom, p, length, most - min, minimum, ctx) : minimum;
    }
    runningLength(ctx) += consumed;
    const bool vain = consumed > minimum && backOffIsVain(ctx, after - 2, after);
    // Every unit past the minimum is at least a byte wide, so giving them
    // back one at a time ends at the minimum's bytes.
    for (;;) {
        if (restCanStartAt(ctx, after, p + consumed, length - consumed)) {
            ctx.node = after;
            if (matchNode(p + consumed, length - consumed, ctx) == MatchFound) return MatchFound;
        }
        if (consumed == minimum || vain) break;
        const int32_t w = lastUnitWidth(atom, p, consumed, length, ctx);
        consumed -= w;
        runningLength(ctx) -= w;
    }
    runningLength(ctx) -= consumed;
    return MatchFailed;
}

// The byte the rest of the pattern must start with, or -1: the node after the
// quantifier is a case-sensitive byte that is not optional.
int32_t requiredNextByte(const MatchContext& ctx, int32_t after) {
    if (after >= ctx.nodeEnd || ctx.nodes[after].op != NodeByte) return -1;
    if ((ctx.options & kOptionIgnoreCase) != 0) return -1;
    if (const Node* q = repeatAt(ctx, after + 1); q != nullptr && q->repeatMin() == 0) return -1;
    return ctx.nodes[after].byteValue() & 0xFF;
}

MatchResult atomRepeatLazy(const uint8_t* p, int32_t length, MatchContext& ctx, const Node& atom,
                           int32_t min, int32_t max, int32_t after) {
    if (!roomForMinimum(atom, min, length, ctx)) return MatchFailed;
    int32_t consumed = matchMinimum(atom, p, length, min, ctx);
    if (consumed < 0) return MatchFailed;
    int32_t count = min;
    if (count > max || count > length) return MatchFailed;
    runningLength(ctx) += consumed;
    // Calls of the rest that would fail at its first byte are saved.
    const int32_t next = requiredNextByte(ctx, after);
    for (;;) {
        if ((next < 0 || (consumed < length && p[consumed] == next)) &&
            restCanStartAt(ctx, after, p + consumed, length - consumed)) {
            ctx.node = after;
            if (matchNode(p + consumed, length - consumed, ctx) == MatchFound) return MatchFound;
        }
        if (consumed >= length || count + 1 > max || count + 1 > length) break;
        const int32_t w = matchUnit(atom, p + consumed, length - consumed, ctx);
        if (w <= 0) break;  // no match, or an empty unit that ends where this count did
        consumed += w;
        runningLength(ctx) += w;
        ++count;
    }
    runningLength(ctx) -= consumed;
    return MatchFailed;
}

// Index of the node after a class's members and its quantifier, if any.
int32_t afterClass(const MatchContext& ctx, int32_t k, bool skipGreedyOnly) {
    int32_t next = k + ctx.nodes[k].classMemberCount() + 1;
    if (next < ctx.nodeEnd &&
        (skipGreedyOnly ? ctx.nodes[next].op == NodeGreedyRepeat : isRepeat(ctx.nodes[next].op)))
        ++next;
    return next;
}

}  // namespace

int32_t leadingRunRule(MatchContext& ctx) {
    if (ctx.patternEnd < 2 || ctx.depthLeft < 2 * int64_t{ctx.patternEnd} + 8) return 0;
    const Node& first = ctx.nodes[0];
    const bool isClass = first.op == NodeClass;
    if (!isClass && !isCharacterAtom(first.op)) return 0;
    const int32_t quantifier = isClass ? first.classMemberCount() + 1 : 1;
    if (quantifier >= ctx.patternEnd || !isRepeat(ctx.nodes[quantifier].op)) return 0;
    const Node& q = ctx.nodes[quantifier];
    if (q.repeatMin() < 1) return 0;
    for (int32_t i = 0; i < ctx.patternEnd; ++i)
        if (ctx.nodes[i].op == NodeAlt && ctx.nodes[i].altOwner() == 0) return 0;
    ctx.options = ctx.patternOptions;
    const int32_t after = quantifier + 1;
    const bool wholeRun = q.op == NodeGreedyRepeat && q.repeatMax() == kRepeatUnbounded && after < ctx.patternEnd &&
                          unitsNeverStartTheRest(ctx, 0, after);
    return wholeRun ? 2 : 1;
}

int32_t leadingRunSkip(MatchContext& ctx, const uint8_t* p, int32_t length) {
    const Node& first = ctx.nodes[0];
    const bool isClass = first.op == NodeClass;
    const int32_t min = ctx.nodes[isClass ? first.classMemberCount() + 1 : 1].repeatMin();
    const bool wholeRun = ctx.leadingRun == 2;
    ctx.options = ctx.patternOptions;
    // The units at p: up to the minimum, or all of them for a whole run.
    const MatchContext::ClassBits* bits = isClass ? &classBitsFor(ctx, 0) : nullptr;
    int32_t bytes = 0;
    int32_t units = 0;
    while (bytes < length && (wholeRun || units < min)) {
        int32_t w;
        if (isClass) {
            if (!acceptsWith(*bits, ctx, 0, p + bytes, length - bytes, &w)) break;
        } else {
            w = matchUnit(first, p + bytes, length - bytes, ctx);
            if (w <= 0) break;
        }
        bytes += w;
        ++units;
    }
    // Fewer units than the minimum: every start inside them has fewer still.
    if (units < min) return bytes;
    return wholeRun ? bytes : 0;
}

MatchResult atomRepeat(const uint8_t* p, int32_t length, MatchContext& ctx, const Node& q) {
    const int32_t atomIndex = ctx.node;
    const Node& atom = ctx.nodes[atomIndex];
    const bool greedy = q.op == NodeGreedyRepeat;
    // The greedy repeat of any byte runs inside matchNode's own level.
    const bool ownLevel = !(greedy && atom.op == NodeAnyByte);
    if (ownLevel && budgetRanOut(ctx)) return MatchLimitHit;
    DepthLevel level(ctx, ownLevel ? 1 : 0);
    if (greedy) return atomRepeatGreedy(p, length, ctx, atom, q.repeatMin(), q.repeatMax(), atomIndex + 2);
    return atomRepeatLazy(p, length, ctx, atom, q.repeatMin(), q.repeatMax(), atomIndex + 2);
}

// The greedy class repeat behaves as a recursion of one level per character:
// level j, after j characters, sees the nesting budget less j and takes one
// level for what it calls, and it answers for its character before the
// levels below it try the rest of the pattern, from the most characters down
// to the minimum. It runs as a loop, charging the budget and the stack each
// level of that recursion would take.
inline constexpr uintptr_t kClassLevelStackBytes = 96;

MatchResult classRepeatGreedy(const uint8_t* p, int32_t length, MatchContext& ctx, int32_t min,
                              int32_t max) {
    const int32_t k = ctx.node;
    const int32_t after = afterClass(ctx, k, true);
    const int32_t depth = ctx.depthLeft;
    const int32_t entryLength = runningLength(ctx);
    const MatchContext::ClassBits& bits = classBitsFor(ctx, k);
    int32_t consumed = 0;
    int32_t level = 0;
    int64_t checkedUpTo = -1;  // levels known to pass the entry rule
    for (;; ++level) {
        if (level > checkedUpTo) {
            ctx.depthLeft = depth - level;
            if (budgetRanOut(ctx, uintptr_t(level) * kClassLevelStackBytes)) {
                ctx.depthLeft = depth;
                return MatchLimitHit;
            }
            // The levels below this one pass too while they stay within the
            // budget and above the stack floor.
            const uintptr_t sp = currentStackAddress() - uintptr_t(level) * kClassLevelStackBytes;
            const int64_t byStack = sp > ctx.stackFloor ? int64_t((sp - ctx.stackFloor) / kClassLevelStackBytes) : 0;
            const int64_t byDepth = depth - level;
            checkedUpTo = level + (byStack < byDepth ? byStack : byDepth);
        }
        int32_t w;
        if (level >= max || consumed >= length || !acceptsWith(bits, ctx, k, p + consumed, length - consumed, &w))
            break;
        consumed += w;
    }
    runningLength(ctx) = entryLength + consumed;
    MatchResult r = MatchFailed;
    for (; level >= min; --level) {
        ctx.depthLeft = depth - level - 1;
        if (restCanStartAt(ctx, after, p + consumed, length - consumed)) {
            ctx.node = after;
            r = matchNode(p + consumed, length - consumed, ctx);
            if (r != MatchFailed) break;
        }
        if (level == 0) break;
        const int32_t w = lastCharWidth(p, p + consumed);
        consumed -= w;
        runningLength(ctx) -= w;
    }
    ctx.depthLeft = depth;
    if (r == MatchFailed) runningLength(ctx) = entryLength;
    return r;
}

MatchResult classRepeatLazy(const uint8_t* p, int32_t length, MatchContext& ctx, int32_t min,
                            int32_t max) {
    if (budgetRanOut(ctx)) return MatchLimitHit;
    DepthLevel level(ctx);
    const int32_t k = ctx.node;
    const int32_t after = afterClass(ctx, k, false);
    int32_t consumed = 0;
    for (;;) {
        const int32_t left = length - consumed;
        if (left <= 0) {
            if (min > 0) break;
            ctx.node = after;
            const MatchResult r = matchNode(p + consumed, left, ctx);
            if (r != MatchFailed) return r;
            break;
        }
        if (min <= 0) {
            ctx.node = after;
            if (matchNode(p + consumed, left, ctx) == MatchFound) return MatchFound;
        }
        int32_t w;
        if (max <= 0 || !classAccepts(ctx, k, p + consumed, left, &w)) break;
        consumed += w;
        runningLength(ctx) += w;
        --min;
        --max;
    }
    runningLength(ctx) -= consumed;
    return MatchFailed;
}

}  // namespace nemch
