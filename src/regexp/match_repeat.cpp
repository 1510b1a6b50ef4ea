// Repeats of single atoms and bracket classes, greedy and lazy.
//
// An atom repeat is a loop: it matches its units in its own frame and calls
// the rest of the pattern once per count tried, so it costs one level of the
// nesting budget whatever its count. The greedy class repeat recurses once
// per character instead, and so is bounded by the budget.
#include "regexp/char_tests.h"
#include "regexp/match.h"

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

MatchResult atomRepeatGreedy(const uint8_t* p, int32_t length, MatchContext& ctx, const Node& atom,
                             int32_t min, int32_t max, int32_t after) {
    if (!roomForMinimum(atom, min, length, ctx)) return MatchFailed;
    int32_t consumed = matchMinimum(atom, p, length, min, ctx);
    if (consumed < 0) return MatchFailed;
    int32_t count = min;
    while (count < max && count < length && consumed < length) {
        const int32_t w = matchUnit(atom, p + consumed, length - consumed, ctx);
        if (w < 0) break;
        consumed += w;
        ++count;
        if (w == 0) break;  // an empty unit: further counts end at the same place
    }
    runningLength(ctx) += consumed;
    for (;;) {
        ctx.node = after;
        if (matchNode(p + consumed, length - consumed, ctx) == MatchFound) return MatchFound;
        if (count == min) break;
        const int32_t w = lastUnitWidth(atom, p, consumed, length, ctx);
        consumed -= w;
        runningLength(ctx) -= w;
        --count;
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
        if (next < 0 || (consumed < length && p[consumed] == next)) {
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

MatchResult classRepeatGreedy(const uint8_t* p, int32_t length, MatchContext& ctx, int32_t min,
                              int32_t max) {
    if (budgetRanOut(ctx)) return MatchLimitHit;
    DepthLevel level(ctx);
    const int32_t k = ctx.node;
    if (min > 0 && length <= 0) return MatchFailed;
    if (max > 0 && length > 0) {
        int32_t w;
        if (classMatch(ctx.nodes, k, p, length, ctx.options, &w)) {
            runningLength(ctx) += w;
            const MatchResult r = classRepeatGreedy(p + w, length - w, ctx, min - 1, max - 1);
            if (r != MatchFailed) return r;
            runningLength(ctx) -= w;
            if (min - 1 >= 0) return MatchFailed;
        } else if (min > 0) {
            return MatchFailed;
        }
    }
    ctx.node = afterClass(ctx, k, true);
    return matchNode(p, length, ctx);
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
        if (max <= 0 || !classMatch(ctx.nodes, k, p + consumed, left, ctx.options, &w)) break;
        consumed += w;
        runningLength(ctx) += w;
        --min;
        --max;
    }
    runningLength(ctx) -= consumed;
    return MatchFailed;
}

}  // namespace nemch
