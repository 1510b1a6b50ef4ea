// The search driver: argument checks, the narrowing of the subject by what the
// compiler recorded (the literal every match ends with, a leading literal, a
// pattern of plain literal alternatives, a leading anchor), then one matcher
// call or, with option g, the walk over all matches.
#include "regexp/search.h"

#include "regexp/literal_search.h"
#include "regexp/match.h"
#include "regexp/state.h"
#include "regexp/utf8.h"
#include "strings/find.h"
#include "strings/findc.h"

namespace nemch {
namespace {

// A literal node's bytes: one for a NodeByte (held in `byte`), the pool bytes
// of a NodeByteRun.
struct Literal {
    const uint8_t* bytes;
    int32_t length;
    uint8_t byte;
};

Literal literalOf(const Node& n) {
    if (n.op == NodeByte) return Literal{nullptr, 1, static_cast<uint8_t>(n.byteValue())};
    return Literal{n.runBytes(), n.runLength(), 0};
}

const uint8_t* literalBytes(const Literal& lit) { return lit.length == 1 && lit.bytes == nullptr ? &lit.byte : lit.bytes; }

int32_t findFirst(const uint8_t* s, int32_t length, const Literal& lit, bool caseless) {
    const uint8_t* bytes = literalBytes(lit);
    int32_t index = -1;
    if (!caseless) {
        if (lit.length == 1) nemsFindC_8u_impl(s, length, bytes[0], &index);
        else nemsFind_8u_impl(s, length, bytes, lit.length, &index);
        return index;
    }
    return findFoldedLiteral(s, length, bytes, lit.length);
}

int32_t findLast(const uint8_t* s, int32_t length, const Literal& lit, bool caseless) {
    const uint8_t* bytes = literalBytes(lit);
    int32_t index = -1;
    if (!caseless) {
        if (lit.length == 1) nemsFindRevC_8u_impl(s, length, bytes[0], &index);
        else nemsFindRev_8u_impl(s, length, bytes, lit.length, &index);
        return index;
    }
    return findFoldedLiteralLast(s, length, bytes, lit.length);
}

bool isLiteral(const Node& n) { return n.op == NodeByte || n.op == NodeByteRun; }

bool holdsAtomicGroup(const Node* nodes, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (nodes[i].op == NodeAtomicGroup) return true;
    return false;
}

// The first top-level NodeAlt, or count when there is none.
int32_t firstTopLevelAlternative(const Node* nodes, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (nodes[i].op == NodeAlt && nodes[i].altOwner() == 0) return i;
    return count;
}

// No match can end after the last occurrence of the literal that every match
// ends with: the window of the search ends there. Cut at the last literal, an
// atomic group could commit to a shorter match than in the whole subject, so
// patterns that hold one keep the whole subject.
int32_t requiredLiteralWindow(const uint8_t* src, int32_t srcLen, const RegExpState* state) {
    const StateHeader& h = state->header;
    const Node* nodes = state->nodes();
    if (h.literalNode < 0 || holdsAtomicGroup(nodes, h.nodeCount)) return srcLen;
    const Node& n = nodes[h.literalNode];
    const Literal lit = literalOf(n);
    const int32_t last = findLast(src, srcLen, lit, (n.literalOptions() & kOptionIgnoreCase) != 0);
    return last < 0 ? 0 : last + lit.length;
}

// A pattern of plain literal alternatives (literals at nodes 0, 2, 4, ...),
// answered by forward searches: the earliest occurrence wins, the earlier
// alternative on a tie.
Status literalAlternation(const uint8_t* src, int32_t window, const RegExpState* state, MatchSpan* spans,
                          int32_t* spanCount) {
    const StateHeader& h = state->header;
    const Node* nodes = state->nodes();
    const bool caseless = (h.options & kOptionIgnoreCase) != 0;
    int32_t best = -1;
    int32_t bestLength = 0;
    for (int32_t i = 0; i < h.nodeCount && best != 0; i += 2) {
        if (!isLiteral(nodes[i])) continue;
        const Literal lit = literalOf(nodes[i]);
        // Only an occurrence before the best so far can win.
        int32_t reach = window;
        if (best >= 0 && best - 1 + lit.length < reach) reach = best - 1 + lit.length;
        const int32_t at = findFirst(src, reach, lit, caseless);
        if (at >= 0 && (best < 0 || at < best)) {
            best = at;
            bestLength = lit.length;
        }
    }
    if (best < 0) {
        *spanCount = 0;
        return StatusOk;
    }
    spans[0].start = src + best;
    spans[0].length = bestLength;
    *spanCount = 1;
    return StatusOk;
}

// A global search of plain literal alternatives, answered by forward searches
// as the matcher would answer it: each match is the earliest occurrence of
// any literal after the previous match, the earlier alternative on a tie.
// Used when that equals the matcher's walk: a match limit that cannot run
// out on such a pattern, and in UTF-8 format no literal that begins with a
// continuation byte (the matcher starts only at character starts). For up to
// kCachedLiterals literals the next occurrence of each is kept while it lies
// ahead; with more, each match looks again for every literal, no further
// than where the best one so far stands.
constexpr int32_t kCachedLiterals = 64;

bool globalLiteralsApply(const RegExpState* state) {
    const StateHeader& h = state->header;
    if (h.matchLimit < 64) return false;
    for (int32_t i = 0; i < h.nodeCount; i += 2) {
        const Node& n = state->nodes()[i];
        const uint8_t first = n.op == NodeByte ? static_cast<uint8_t>(n.byteValue()) : n.runBytes()[0];
        if (h.format == kFormatUtf8 && (first & 0xC0) == 0x80) return false;
    }
    return true;
}

Status globalLiteralAlternation(const uint8_t* src, int32_t window, const RegExpState* state, MatchSpan* spans,
                                int32_t* spanCount) {
    const StateHeader& h = state->header;
    const bool caseless = (h.options & kOptionIgnoreCase) != 0;
    const int32_t count = (h.nodeCount + 1) / 2;
    const bool cached = count <= kCachedLiterals;
    int32_t next[kCachedLiterals];  // next occurrence at or after pos; -1: none left; -2: not looked for
    for (int32_t k = 0; k < count && cached; ++k) next[k] = -2;
    int32_t stored = 0;
    int32_t pos = 0;
    while (stored < *spanCount) {
        int32_t best = -1;
        int32_t bestLength = 0;
        for (int32_t k = 0; k < count && best != pos; ++k) {
            const Literal lit = literalOf(state->nodes()[2 * k]);
            int32_t at;
            if (cached && next[k] != -2 && (next[k] < 0 || next[k] >= pos)) {
                at = next[k];
            } else {
                // Only an occurrence before the best so far can win.
                int32_t reach = window - pos;
                if (!cached && best >= 0 && best - pos - 1 + lit.length < reach) reach = best - pos - 1 + lit.length;
                const int32_t found = findFirst(src + pos, reach, lit, caseless);
                at = found < 0 ? -1 : pos + found;
                if (cached) next[k] = at;
            }
            if (at >= 0 && (best < 0 || at < best)) {
                best = at;
                bestLength = lit.length;
            }
        }
        if (best < 0) break;
        spans[stored].start = src + best;
        spans[stored].length = bestLength;
        ++stored;
        pos = best + bestLength;
    }
    *spanCount = stored;
    return StatusOk;
}

struct StartChoice {
    StartMode mode;
    int32_t minAltNode;
};

// A leading assertion decides where matching may start.
StartChoice startChoice(const RegExpState* state) {
    const StateHeader& h = state->header;
    const Node* nodes = state->nodes();
    StartChoice choice{StartAnywhere, 0};
    if (h.nodeCount == 0 || nodes[0].op != NodeAssert) return choice;
    choice.minAltNode = firstTopLevelAlternative(nodes, h.nodeCount);
    if (choice.minAltNode == h.nodeCount) {
        const int32_t letter = nodes[0].letter();
        if (letter == 'A' || letter == 'G') choice.mode = StartAtSubjectStart;
        else if (letter == '^')
            choice.mode = (h.options & kOptionMultiline) != 0 ? StartAtLineStart : StartAtSubjectStart;
    }
    // An optional assertion is passed over by the matcher.
    if (h.nodeCount > 1 && isRepeat(nodes[1].op) && nodes[1].repeatMin() == 0) choice.mode = StartAnywhere;
    return choice;
}

// Whether matchAt may skip start positions to the next place where node 0,
// a literal every match starts with, stands (under ASCII case folding with
// option i, which is how the matcher compares it then).
bool leadingLiteralSkips(const RegExpState* state) {
    const StateHeader& h = state->header;
    const Node* nodes = state->nodes();
    if (h.nodeCount == 0 || !isLiteral(nodes[0])) return false;
    if (h.nodeCount > 1 && isRepeat(nodes[1].op) && nodes[1].repeatMin() == 0) return false;
    if (firstTopLevelAlternative(nodes, h.nodeCount) != h.nodeCount) return false;
    // In UTF-8 format start positions are character starts; a continuation
    // byte is not one.
    const uint8_t first =
        nodes[0].op == NodeByte ? static_cast<uint8_t>(nodes[0].byteValue()) : nodes[0].runBytes()[0];
    return h.format != kFormatUtf8 || (first & 0xC0) != 0x80;
}

// Every field the matcher reads; the start scanner and the class bits are
// filled when first used.
void initContext(MatchContext& ctx, const uint8_t* src, int32_t srcLen, RegExpState* state) {
    const StateHeader& h = state->header;
    ctx.node = 0;
    ctx.nodeEnd = h.nodeCount;
    ctx.options = h.options;
    ctx.rejectEmpty = 0;
    ctx.captureCount = h.groupCount;
    ctx.limitLeft = h.matchLimit;
    ctx.format = h.format;
    ctx.subjectStart = src;
    ctx.subjectEnd = src + srcLen;
    ctx.resumeAt = nullptr;
    ctx.nodes = state->nodes();
    ctx.captures = state->captures;
    ctx.groups = state->groups;
    ctx.depthLeft = h.matchLimit / 4;
    ctx.workLeft = workBudget(h.matchLimit, srcLen, h.nodeCount);
    ctx.patternOptions = h.options;
    ctx.patternEnd = h.nodeCount;
    // Passing over the positions where node 0 fails is only unobservable while
    // the budget cannot run out in those attempts.
    ctx.skipToLeadingLiteral = leadingLiteralSkips(state) && ctx.depthLeft > 2 * int64_t{h.nodeCount} + 8;
    ctx.startFilter = 0;
    ctx.failedStarts = 0;
    ctx.leadingRun = -1;
    ctx.categories.ready = false;
    for (MatchContext::ClassBits& e : ctx.classBits) e.node = -1;
    for (MatchContext::BackOffRule& e : ctx.backOffRules) e.node = -1;
    ctx.budgetSpent = false;
    ctx.stackFloor = currentStackAddress() - kUnqueriedStackBytes;
    ctx.stackFloorFinal = false;
}

void copySpan(MatchSpan& span, const CaptureRecord& cap) {
    span.start = cap.start;
    span.length = cap.length;
}

Status singleSearch(const uint8_t* start, int32_t window, MatchContext& ctx, StartChoice choice,
                    MatchSpan* spans, int32_t* spanCount) {
    const int32_t groups = ctx.captureCount;
    const int32_t n = *spanCount < groups ? *spanCount : groups;
    *spanCount = n;
    const MatchResult r = matchAt(start, window, ctx, choice.mode, choice.minAltNode);
    if (r == MatchLimitHit || ctx.budgetSpent) {
        *spanCount = 0;
        return StatusRegExpMatchLimit;
    }
    if (r == MatchFound) {
        for (int32_t k = 0; k < n; ++k) copySpan(spans[k], ctx.captures[k]);
        return n < groups ? StatusRegExpFewerSpans : StatusOk;
    }
    if (ctx.limitLeft < 0) return StatusRegExpMatchLimit;
    *spanCount = 0;
    return StatusOk;
}

Status globalSearch(const uint8_t* start, int32_t window, MatchContext& ctx, StartChoice choice,
                    MatchSpan* spans, int32_t* spanCount, bool keepWholeMatch) {
    const int32_t groups = ctx.captureCount;
    const bool wholeMatch = groups == 1 || keepWholeMatch;
    const int32_t firstSlot = wholeMatch ? 0 : 1;
    const int32_t spansPerMatch = groups - firstSlot;
    const int32_t capacity = *spanCount;
    const uint8_t* const windowEnd = start + window;
    int32_t stored = 0;
    auto storeMatch = [&] {
        for (int32_t k = firstSlot; k < groups && stored < capacity; ++k) copySpan(spans[stored++], ctx.captures[k]);
    };
    const uint8_t* pos = start;
    int32_t rest = window;
    while (rest >= 0 && stored < capacity) {
        if (stored > 0) ctx.resumeAt = pos;
        const MatchResult r = matchAt(pos, rest, ctx, choice.mode, choice.minAltNode);
        if (ctx.budgetSpent) return StatusRegExpMatchLimit;
        if (r != MatchFound) break;
        storeMatch();
        if (ctx.limitLeft < 0) return StatusRegExpMatchLimit;
        const uint8_t* m = ctx.captures[0].start;
        const int32_t len = ctx.captures[0].length;
        rest = static_cast<int32_t>(windowEnd - m);
        if (len != 0) {
            pos = m + len;
            rest -= len;
            continue;
        }
        // An empty match at m: look for a match of one character there, then
        // resume after that character.
        const int32_t step = ctx.format == kFormatUtf8 && rest > 0 ? utf8SequenceLength(m, rest) : 1;
        if (stored < capacity && rest > 0) {
            ctx.rejectEmpty = 1;
            ctx.resumeAt = m;
            const MatchResult retry = matchAt(m, step, ctx, choice.mode, choice.minAltNode);
            if (ctx.budgetSpent) return StatusRegExpMatchLimit;
            if (retry == MatchFound) storeMatch();
            if (ctx.limitLeft < 0) return StatusRegExpMatchLimit;
            ctx.rejectEmpty = 0;
        }
        pos = m + step;
        rest -= step;
    }
    *spanCount = stored;
    return stored >= 1 && stored < spansPerMatch ? StatusRegExpFewerSpans : StatusOk;
}

}  // namespace

Status regExpSearch(const uint8_t* src, int32_t srcLen, RegExpState* state, MatchSpan* spans,
                    int32_t* spanCount, bool keepWholeMatch) {
    if (src == nullptr || state == nullptr || spans == nullptr || spanCount == nullptr) return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    if (*spanCount < 1) return StatusBadSize;
    if (state->header.magic != kRegExpMagic) return StatusRegExpBadState;
    const StateHeader& h = state->header;
    const bool global = (h.options & kOptionGlobal) != 0;

    // A pattern of one literal is a list of one literal alternative. Its own
    // last occurrence bounds nothing its first occurrences would not.
    // (The matcher would answer it the same way unless the match limit is
    // small enough to run out.)
    const bool oneLiteral = h.patternShape == ShapeLeadingLiteral && h.nodeCount == 1 && globalLiteralsApply(state);
    if (oneLiteral && !global) return literalAlternation(src, srcLen, state, spans, spanCount);
    if (oneLiteral) return globalLiteralAlternation(src, srcLen, state, spans, spanCount);

    int32_t window = requiredLiteralWindow(src, srcLen, state);
    const uint8_t* start = src;
    if (h.patternShape == ShapeLiteralAlternation && !global)
        return literalAlternation(src, window, state, spans, spanCount);
    if (h.patternShape == ShapeLiteralAlternation && globalLiteralsApply(state))
        return globalLiteralAlternation(src, window, state, spans, spanCount);
    if (h.patternShape == ShapeLeadingLiteral) {
        const int32_t skip =
            findFirst(src, window, literalOf(state->nodes()[0]), (h.options & kOptionIgnoreCase) != 0);
        if (skip > 0) {
            start += skip;
            window -= skip;
        }
    }
    MatchContext ctx;
    initContext(ctx, src, srcLen, state);
    const StartChoice choice = startChoice(state);
    if (!global) return singleSearch(start, window, ctx, choice, spans, spanCount);
    return globalSearch(start, window, ctx, choice, spans, spanCount, keepWholeMatch);
}

Status nemsRegExpFind_8u_impl(const uint8_t* src, int32_t srcLen, RegExpState* state, MatchSpan* spans,
                              int32_t* spanCount) {
    return regExpSearch(src, srcLen, state, spans, spanCount, false);
}

}  // namespace nemch
