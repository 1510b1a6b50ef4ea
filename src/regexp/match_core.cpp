// The matcher core: the entry matchAt with its start positions and top-level
// alternatives, the node dispatch of matchNode, single atoms, assertions,
// alternation and option changes.
#include <cstring>

#include "regexp/char_tests.h"
#include "regexp/literal_search.h"
#include "regexp/match.h"
#include "strings/find.h"
#include "strings/findc.h"

namespace nemch {
namespace {

// A subject byte against a pattern byte; caseless, an ASCII letter in the
// subject may differ from the pattern byte in bit 0x20 only.
bool bytesMatch(uint8_t subject, uint8_t pattern, bool caseless) {
    return subject == pattern || (caseless && isAsciiLetter(subject) && (subject ^ pattern) == 0x20);
}

bool runMatches(const uint8_t* p, const uint8_t* run, int32_t n, bool caseless) {
    if (!caseless) return std::memcmp(p, run, static_cast<size_t>(n)) == 0;
    for (int32_t i = 0; i < n; ++i)
        if (!bytesMatch(p[i], run[i], true)) return false;
    return true;
}

bool caselessOption(const MatchContext& ctx) { return (ctx.options & kOptionIgnoreCase) != 0; }

// The character at p for the grapheme tests: an invalid sequence is its
// first byte sign-extended, so that it is never a base character.
DecodedChar decodeForGrapheme(const uint8_t* p, int32_t avail) {
    int32_t cp;
    const int32_t k = utf8Decode(p, avail, &cp);
    if (k > 0) return {cp, k};
    return {static_cast<int8_t>(p[0]), 1};
}

int32_t graphemeWidth(const uint8_t* p, int32_t length) {
    const DecodedChar base = decodeForGrapheme(p, length);
    if (baseCharTest(base.codePoint) < 0) return -1;
    int32_t width = base.width;
    while (width < length) {
        const DecodedChar mark = decodeForGrapheme(p + width, length - width);
        if (combiningMarkTest(mark.codePoint) < 0) break;
        width += mark.width;
    }
    return width;
}

// A whole pattern or body is complete at the current node: only a match of
// the whole pattern is subject to rejectEmpty.
MatchResult complete(const MatchContext& ctx, bool wholePattern) {
    if (wholePattern && ctx.rejectEmpty != 0 && ctx.captures[0].length == 0) return MatchFailed;
    return MatchFound;
}

// Consumes the n bytes of the single atom at ctx.node and matches the rest.
// Some atoms treat a limit hit from the rest as a failure.
MatchResult consumeAndContinue(const uint8_t* p, int32_t length, MatchContext& ctx, int32_t n,
                               bool limitIsFailure) {
    runningLength(ctx) += n;
    ctx.node += 1;
    const MatchResult r = matchNode(p + n, length - n, ctx);
    if (r == MatchFound || (r == MatchLimitHit && !limitIsFailure)) return r;
    runningLength(ctx) -= n;
    return MatchFailed;
}

MatchResult singleAtom(const uint8_t* p, int32_t length, MatchContext& ctx, const Node& n) {
    if (length < 1) return MatchFailed;
    const int32_t width = matchUnit(n, p, length, ctx);
    if (width < 0) return MatchFailed;
    const bool limitIsFailure = n.op == NodeShorthand || n.op == NodeAnyByte || n.op == NodeBackref;
    return consumeAndContinue(p, length, ctx, width, limitIsFailure);
}

MatchResult byteRun(const uint8_t* p, int32_t length, MatchContext& ctx, const Node& n) {
    const int32_t runLength = n.runLength();
    if (length < 1 || length < runLength || !runMatches(p, n.runBytes(), runLength, caselessOption(ctx)))
        return MatchFailed;
    return consumeAndContinue(p, length, ctx, runLength, false);
}

bool assertionHolds(int32_t letter, const uint8_t* p, const MatchContext& ctx) {
    const uint8_t* start = ctx.subjectStart;
    const int64_t left = ctx.subjectEnd - p;
    const bool multiline = (ctx.options & kOptionMultiline) != 0;
    switch (letter) {
    case 'A':
    case 'G': return p == start;
    case '^': return p == start || (multiline && left > 0 && p[-1] == '\n');
    case '$':
        if (multiline) return left == 0 || p[0] == '\n';
        return left == 0 || (left == 1 && p[0] == '\n');
    case 'Z': return left == 0 || (left == 1 && p[0] == '\n');
    case 'z': return left == 0;
    case 'b':
    case 'B': {
        const bool before = p > start && isWordByte(p[-1]) >= 0;
        const bool at = left > 0 && isWordByte(p[0]) >= 0;
        return (before != at) == (letter == 'b');
    }
    // The marker before a leading ".*": a match starts at a line start, or
    // where a global search resumes after the previous match.
    case kAssertLineStartMarker: return p == start || p == ctx.resumeAt || p[-1] == '\n';
    default: return false;
    }
}

MatchResult assertion(const uint8_t* p, int32_t length, MatchContext& ctx, const Node& n) {
    const int32_t i = ctx.node;
    // An optional assertion is passed over untested.
    if (const Node* q = repeatAt(ctx, i + 1); q != nullptr && q->repeatMin() == 0) {
        ctx.node = i + 2;
        return matchNode(p, length, ctx);
    }
    if (!assertionHolds(n.letter(), p, ctx)) return MatchFailed;
    ctx.node = i + 1;
    return matchNode(p, length, ctx);
}

// Reaching a NodeAlt: the alternative before it is complete.
MatchResult alternativeEnd(const uint8_t* p, int32_t length, MatchContext& ctx, const Node& n) {
    const int32_t owner = n.altOwner();
    if (owner <= 0) return complete(ctx, owner == 0);
    const int32_t start = ctx.groups[owner].startNode;
    ctx.node = start + 1 + ctx.nodes[start].groupBodyLength();
    return groupEnd(p, length, ctx);
}

MatchResult classNode(const uint8_t* p, int32_t length, MatchContext& ctx, const Node& n) {
    const Node* q = repeatAt(ctx, ctx.node + n.classMemberCount() + 1);
    if (q == nullptr) return classRepeatGreedy(p, length, ctx, 1, 1);
    if (length == 0 && q->repeatMin() >= 1) return MatchFailed;
    if (q->op == NodeGreedyRepeat) return classRepeatGreedy(p, length, ctx, q->repeatMin(), q->repeatMax());
    return classRepeatLazy(p, length, ctx, q->repeatMin(), q->repeatMax());
}

MatchResult dispatch(const uint8_t* p, int32_t length, MatchContext& ctx, const Node& n) {
    switch (n.op) {
    case NodeByte:
    case NodeBackref:
    case NodeShorthand:
    case NodeAnyByte:
    case NodeCodePoint:
    case NodeCategory:
    case NodeCodeRange:
    case NodeScript:
    case NodeGrapheme:
        if (const Node* q = repeatAt(ctx, ctx.node + 1)) {
            if (length == 0 && q->repeatMin() >= 1) return MatchFailed;
            return atomRepeat(p, length, ctx, *q);
        }
        return singleAtom(p, length, ctx, n);
    case NodeByteRun: return byteRun(p, length, ctx, n);
    case NodeClass: return classNode(p, length, ctx, n);
    case NodeAssert: return assertion(p, length, ctx, n);
    case NodeAlt: return alternativeEnd(p, length, ctx, n);
    case NodeLookahead:
    case NodeNotLookahead: return lookahead(p, length, ctx);
    case NodeLookbehind:
    case NodeNotLookbehind: return lookbehind(p, length, ctx);
    case NodeOptionGroup:
    case NodeCondGroup:
    case NodeCaptureGroup:
    case NodeGroup: return groupStart(p, length, ctx);
    case NodeAtomicGroup: return atomicGroup(p, length, ctx);
    case NodeGroupEnd: return groupEnd(p, length, ctx);
    case NodeSetOptions: {
        // The new options hold for the rest of the enclosing group; a failure
        // hands back the options it found.
        const uint32_t before = ctx.options;
        ctx.options = static_cast<uint32_t>(n.newOptions());
        ctx.node += 1;
        const MatchResult r = matchNode(p, length, ctx);
        if (r == MatchFailed) ctx.options = before;
        return r;
    }
    default:  // quantifiers and class ranges are never matched on their own
        return MatchFailed;
    }
}

// The next top-level alternative at or after `from`, or -1.
int32_t nextTopLevelAlternative(const MatchContext& ctx, int32_t from) {
    for (int32_t j = from; j < ctx.nodeEnd; ++j)
        if (ctx.nodes[j].op == NodeAlt && ctx.nodes[j].altOwner() == 0) return j;
    return -1;
}

// Every top-level alternative at one start position.
MatchResult tryPosition(const uint8_t* p, int32_t length, MatchContext& ctx, int32_t minAltNode) {
    ctx.node = 0;
    ctx.reenter = 0;
    ctx.options = ctx.patternOptions;
    for (int32_t k = 1; k < ctx.captureCount; ++k) {
        ctx.captures[k].start = nullptr;
        ctx.captures[k].length = -1;
    }
    for (;;) {
        ctx.captures[0].start = p;
        ctx.captures[0].length = 0;
        const MatchResult r = matchNode(p, length, ctx);
        if (r != MatchFailed) return r;
        const int32_t j = nextTopLevelAlternative(ctx, ctx.node > minAltNode ? ctx.node : minAltNode);
        if (j < 0 || j + 1 > ctx.nodeEnd) return MatchFailed;
        ctx.options = static_cast<uint32_t>(ctx.nodes[j].altOptions());
        ctx.node = j + 1;
    }
}

// Offset of the first place at or after p where the pattern's leading
// literal stands, or -1.
int32_t findLeadingLiteral(const uint8_t* p, int32_t length, const MatchContext& ctx) {
    const Node& first = ctx.nodes[0];
    const bool caseless = (ctx.patternOptions & kOptionIgnoreCase) != 0;
    if (first.op == NodeByte) {
        const uint8_t byte = static_cast<uint8_t>(first.byteValue());
        if (caseless) return findFoldedLiteral(p, length, &byte, 1);
        int32_t index = -1;
        nemsFindC_8u_impl(p, length, byte, &index);
        return index;
    }
    if (caseless) return findFoldedLiteral(p, length, first.runBytes(), first.runLength());
    int32_t index = -1;
    nemsFind_8u_impl(p, length, first.runBytes(), first.runLength(), &index);
    return index;
}

// Start positions a search fails at before matchAt looks for the bytes a
// match can start with, and the bytes that must be left to make it worth
// the trouble (working the set out costs about what some dozens of failed
// start positions do).
constexpr int32_t kFailedStartsBeforeFilter = 8;
constexpr int32_t kLengthWorthAFilter = 128;

// The start-byte filter only passes over positions where every attempt would
// fail at its first consuming node; that is true only while the nesting
// budget cannot run out on the way there.
void setUpStartFilter(MatchContext& ctx) {
    ByteSet set;
    const bool useful = ctx.depthLeft > 2 * int64_t{ctx.patternEnd} + 8 &&
                        patternStartBytes(ctx.nodes, ctx.patternEnd, ctx.patternOptions, &set);
    ctx.startFilter = useful ? 1 : -1;
    if (useful) buildStartScanner(set, &ctx.startScanner);
}

bool isContinuationByte(uint8_t b) { return (b & 0xC0) == 0x80; }

// In UTF-8 format, whether stepping on by whole characters from p reaches q:
// a continuation byte is passed over when a sequence begun before it covers it.
bool reachedByStepping(const uint8_t* p, const uint8_t* q, const uint8_t* end) {
    if (!isContinuationByte(*q)) return true;
    for (const uint8_t* y = q - 1; y >= p && y >= q - (kUtf8MaxLength - 1); --y) {
        if (isContinuationByte(*y)) continue;
        return y + utf8SequenceLength(y, static_cast<int32_t>(end - y)) <= q;
    }
    return true;
}

// The next start position at or after p where a match can begin, or null.
const uint8_t* nextPossibleStart(const uint8_t* p, int32_t length, const MatchContext& ctx) {
    const uint8_t* const end = p + length;
    for (;;) {
        const int32_t offset = findStartByte(p, static_cast<int32_t>(end - p), ctx.startScanner);
        if (offset < 0) return nullptr;
        const uint8_t* q = p + offset;
        if (ctx.format != kFormatUtf8 || reachedByStepping(p, q, end)) return q;
        // Inside a character: go on from the character's end.
        const uint8_t* y = q - 1;
        while (isContinuationByte(*y)) --y;
        p = y + utf8SequenceLength(y, static_cast<int32_t>(end - y));
    }
}

}  // namespace

MatchResult matchNode(const uint8_t* p, int32_t length, MatchContext& ctx) {
    if (budgetRanOut(ctx) || --ctx.workLeft < 0) {
        ctx.budgetSpent = true;
        --ctx.limitLeft;
        return MatchLimitHit;
    }
    if (ctx.limitLeft - 1 < 0) return MatchFailed;
    if (ctx.node == ctx.nodeEnd) return complete(ctx, ctx.nodeEnd == ctx.patternEnd);
    if (length < 0) return MatchFailed;
    const Node& n = ctx.nodes[ctx.node];
    if (n.op < kFirstOpcode || n.op > kLastOpcode) return MatchFailed;
    DepthLevel level(ctx);
    --ctx.limitLeft;
    const MatchResult r = dispatch(p, length, ctx, n);
    if (r != MatchLimitHit) ++ctx.limitLeft;
    return r;
}

MatchResult matchAt(const uint8_t* subject, int32_t length, MatchContext& ctx, StartMode mode,
                    int32_t minAltNode) {
    if (budgetRanOut(ctx)) return MatchLimitHit;
    DepthLevel level(ctx);
    const uint8_t* p = subject;
    for (;;) {
        if (mode == StartAnywhere && ctx.skipToLeadingLiteral) {
            // Positions where the leading literal does not stand fail at
            // their first node: go straight to the next one where it does.
            const int32_t skip = findLeadingLiteral(p, length, ctx);
            if (skip < 0) return MatchFailed;
            p += skip;
            length -= skip;
        } else if (mode == StartAnywhere && ctx.startFilter >= 0) {
            if (ctx.startFilter == 0 && ctx.failedStarts >= kFailedStartsBeforeFilter &&
                length >= kLengthWorthAFilter)
                setUpStartFilter(ctx);
            if (ctx.startFilter > 0) {
                // No match can start before the next start byte, nor at the
                // end: the pattern cannot match the empty string.
                const uint8_t* q = nextPossibleStart(p, length, ctx);
                if (q == nullptr) return MatchFailed;
                length -= static_cast<int32_t>(q - p);
                p = q;
            }
        }
        const MatchResult r = tryPosition(p, length, ctx, minAltNode);
        if (r != MatchFailed) return r;
        ++ctx.failedStarts;
        if (mode == StartAtSubjectStart) return MatchFailed;
        if (ctx.leadingRun < 0) ctx.leadingRun = leadingRunRule(ctx);
        if (ctx.leadingRun > 0 && length > 0) {
            // Every start inside this run of the leading repeat's units fails
            // as this one did: go on after it.
            const int32_t run = leadingRunSkip(ctx, p, length);
            if (run > 1) {
                p += run;
                length -= run;
                continue;
            }
        }
        const int32_t step = ctx.format == kFormatUtf8 && length > 0 ? utf8SequenceLength(p, length) : 1;
        p += step;
        length -= step;
        if (length < 0) return MatchFailed;
        if (mode == StartAtLineStart && p[-1] != '\n') {
            // Stepping on by whole characters reaches every "\n", which is
            // never part of a longer sequence.
            int32_t newline = -1;
            nemsFindC_8u_impl(p, length, '\n', &newline);
            if (newline < 0) return MatchFailed;
            p += newline + 1;
            length -= newline + 1;
        }
    }
}

int32_t matchUnit(const Node& n, const uint8_t* p, int32_t length, const MatchContext& ctx) {
    const bool caseless = caselessOption(ctx);
    if (n.op == NodeBackref) {
        const CaptureRecord& cap = ctx.captures[n.backrefSlot()];
        if (cap.length < 0 || cap.length > length) return -1;
        return runMatches(p, cap.start, cap.length, caseless) ? cap.length : -1;
    }
    if (length < 1) return -1;
    switch (n.op) {
    case NodeByte: return bytesMatch(p[0], static_cast<uint8_t>(n.byteValue()), caseless) ? 1 : -1;
    case NodeAnyByte: return 1;
    case NodeShorthand:
        if (shorthandTest(n.letter(), p, (ctx.options & kOptionDotAll) != 0) < 0) return -1;
        return utf8SequenceLength(p, length);
    case NodeCodePoint:
    case NodeCategory:
    case NodeCodeRange:
    case NodeScript: {
        const DecodedChar ch = decodeChar(p, length);
        return propertyTest(ch.codePoint, n, caseless, &ctx.categories) >= 0 ? ch.width : -1;
    }
    case NodeGrapheme: return graphemeWidth(p, length);
    default: return -1;
    }
}

}  // namespace nemch
