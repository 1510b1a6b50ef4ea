// Groups (repetition, alternatives, captures, conditions), atomic groups,
// lookahead and lookbehind.
//
// A group with a GroupRecord is matched by two functions: the group start at
// its opening node and the group end at its NodeGroupEnd. The body always runs
// into the group end, which either starts another iteration (calling the body
// again, nested) or goes on with the rest of the pattern, so iterations nest
// on the machine stack. The record keeps the iteration counts; an iteration
// that a group end gives up is handed back to the loop that started it with
// the record's undo flag.
#include <cstring>

#include "regexp/char_tests.h"
#include "regexp/match.h"

namespace nemch {
namespace {

// ---- Capture save and restore ----------------------------------------------

// The capture slots [first, end) of the capturing groups among nodes [from, to).
struct SlotRange {
    int32_t first;
    int32_t end;
};

SlotRange captureSlotsIn(const MatchContext& ctx, int32_t from, int32_t to) {
    SlotRange slots{INT32_MAX, 0};
    for (int32_t i = from; i < to; ++i) {
        if (ctx.nodes[i].op != NodeCaptureGroup) continue;
        const int32_t slot = static_cast<int32_t>(ctx.nodes[i].captureSlot());
        if (slot < slots.first) slots.first = slot;
        if (slot + 1 > slots.end) slots.end = slot + 1;
    }
    return slots;
}

// Runs `run` and, unless it finds a match, puts the capture slots back as they
// were before. The saved records live in a chain of small frames, a few slots
// each, so that no frame grows with the number of groups.
template <class Run>
MatchResult restoreCapturesUnlessFound(MatchContext& ctx, SlotRange slots, Run& run) {
    if (slots.first >= slots.end) return run();
    constexpr int32_t kSlotsPerFrame = 8;
    const int32_t n = slots.end - slots.first < kSlotsPerFrame ? slots.end - slots.first : kSlotsPerFrame;
    CaptureRecord saved[kSlotsPerFrame];
    std::memcpy(saved, &ctx.captures[slots.first], sizeof(CaptureRecord) * static_cast<size_t>(n));
    const MatchResult r = restoreCapturesUnlessFound(ctx, SlotRange{slots.first + n, slots.end}, run);
    if (r == MatchFailed)
        std::memcpy(&ctx.captures[slots.first], saved, sizeof(CaptureRecord) * static_cast<size_t>(n));
    return r;
}

// ---- Shared pieces ------------------------------------------------------------

// The next NodeAlt of the construct `id` in [from, to), or -1.
int32_t nextAlternative(const MatchContext& ctx, int32_t id, int32_t from, int32_t to) {
    for (int32_t j = from; j < to; ++j)
        if (ctx.nodes[j].op == NodeAlt && ctx.nodes[j].altOwner() == id) return j;
    return -1;
}

// Matches the body of the atomic group or lookaround at k (id `id`, end node
// bodyEnd) at p, each alternative in turn, with nodeEnd lowered to the end node
// so that a complete body counts as found without the rest of the pattern.
// Stops at the first match, and at a limit hit when limitStops; returns the
// result of the last alternative tried.
MatchResult matchBody(const uint8_t* p, int32_t length, MatchContext& ctx, int32_t k, int32_t bodyEnd,
                      int32_t id, bool limitStops) {
    const int32_t savedEnd = ctx.nodeEnd;
    const uint32_t savedOptions = ctx.options;
    ctx.nodeEnd = bodyEnd;
    int32_t alt = k + 1;
    MatchResult r;
    for (;;) {
        ctx.node = alt;
        r = matchNode(p, length, ctx);
        if (r == MatchFound || (r == MatchLimitHit && limitStops)) break;
        const int32_t j = nextAlternative(ctx, id, alt, bodyEnd);
        if (j < 0) break;
        ctx.options = static_cast<uint32_t>(ctx.nodes[j].altOptions());
        alt = j + 1;
    }
    ctx.nodeEnd = savedEnd;
    ctx.options = savedOptions;
    return r;
}

// A group's opening node k and what surrounds it.
struct GroupShape {
    int32_t k;          // opening node
    int32_t e;          // its NodeGroupEnd
    const Node* q;      // the quantifier after e, or null
    bool lazy;
    int32_t after;      // first node after the group and its quantifier
};

GroupShape groupShape(const MatchContext& ctx, int32_t k) {
    GroupShape s;
    s.k = k;
    s.e = k + ctx.nodes[k].groupBodyLength() + 1;
    s.q = repeatAt(ctx, s.e + 1);
    s.lazy = s.q != nullptr && s.q->op == NodeLazyRepeat;
    s.after = s.q != nullptr ? s.e + 2 : s.e + 1;
    return s;
}

// ---- Groups with a record -----------------------------------------------------

// Where the body of the conditional group at k starts this time; a condition
// that does not hold takes the branch after the group's NodeAlt (whose options
// then hold), or, without one, the group end itself: an empty body.
int32_t conditionalBranch(const uint8_t* p, int32_t length, MatchContext& ctx, const GroupShape& g) {
    const Node& cond = ctx.nodes[g.k + 1];
    bool holds;
    int32_t taken;
    if (cond.op == NodeBackref) {
        holds = cond.backrefSlot() < ctx.captureCount && ctx.captures[cond.backrefSlot()].length != -1;
        taken = g.k + 2;
    } else {
        // A lookaround: matched with nodeEnd just past its end node, so that
        // it holds or not without the rest of the pattern. A limit hit counts
        // as holding.
        const int32_t savedEnd = ctx.nodeEnd;
        ctx.nodeEnd = g.k + cond.groupBodyLength() + 3;
        ctx.node = g.k + 1;
        holds = matchNode(p, length, ctx) != MatchFailed;
        ctx.nodeEnd = savedEnd;
        taken = g.k + cond.groupBodyLength() + 3;
    }
    if (holds) return taken;
    const int32_t j = nextAlternative(ctx, ctx.nodes[g.k].groupId(), g.k + 1, g.e);
    if (j < 0) return g.e;
    ctx.options = static_cast<uint32_t>(ctx.nodes[j].altOptions());
    return j + 1;
}

// Runs the body's alternatives at p, the first from `first`. Returns a match or
// a limit hit at once, MatchFailed when every alternative failed; the record's
// iteration counts are given back for every iteration a group end gave up.
MatchResult groupAlternatives(const uint8_t* p, int32_t length, MatchContext& ctx, const GroupShape& g,
                              int32_t first) {
    const int32_t id = ctx.nodes[g.k].groupId();
    GroupRecord& rec = ctx.groups[id];
    const bool conditional = ctx.nodes[g.k].op == NodeCondGroup;
    int32_t alt = first;
    for (;;) {
        rec.active = 1;
        rec.undoPending = 0;
        ctx.node = alt;
        const MatchResult r = matchNode(p, length, ctx);
        if (r != MatchFailed) return r;
        rec.active = 0;
        if (rec.undoPending != 0) {
            ++rec.maxLeft;
            ++rec.minLeft;
            --rec.undoPending;
        }
        runningLength(ctx) = static_cast<int32_t>(p - ctx.captures[0].start);
        rec.entryLength = length;
        if (conditional) return MatchFailed;  // its other branch is chosen by the condition
        const int32_t j = nextAlternative(ctx, id, alt, g.e);
        if (j < 0) return MatchFailed;
        ctx.options = static_cast<uint32_t>(ctx.nodes[j].altOptions());
        alt = j + 1;
    }
}

// The first node of the body for this iteration.
int32_t bodyStart(const uint8_t* p, int32_t length, MatchContext& ctx, const GroupShape& g) {
    return ctx.nodes[g.k].op == NodeCondGroup ? conditionalBranch(p, length, ctx, g) : g.k + 1;
}

// Leaves the group: the rest of the pattern with the options of outside it.
MatchResult leaveGroup(const uint8_t* p, int32_t length, MatchContext& ctx, const GroupShape& g) {
    ctx.node = g.after;
    ctx.options = static_cast<uint32_t>(ctx.nodes[g.e].restoreOptions());
    return matchNode(p, length, ctx);
}

// ---- Atomic groups -----------------------------------------------------------------

MatchResult atomicRepeatGreedy(const uint8_t* p, int32_t length, MatchContext& ctx, int32_t min,
                               int32_t max) {
    if (budgetRanOut(ctx)) return MatchLimitHit;
    DepthLevel level(ctx);
    const GroupShape g = groupShape(ctx, ctx.node);
    const int32_t id = ctx.nodes[g.k].groupId();
    if (max >= 1) {
        const int32_t before = runningLength(ctx);
        bool goOn = false;  // this iteration is done with or given up: try the rest at p
        auto iteration = [&]() -> MatchResult {
            if (matchBody(p, length, ctx, g.k, g.e, id, true) == MatchFailed) {
                goOn = min < 1;
                return MatchFailed;
            }
            // A body that ran into the limit counts as matched.
            const int32_t n = runningLength(ctx) - before;
            if (n > 0) {
                ctx.node = g.k;
                const MatchResult r = atomicRepeatGreedy(p + n, length - n, ctx, min - 1, max - 1);
                if (r == MatchFound || min - 1 >= 0) return r;
                runningLength(ctx) -= n;
                goOn = true;  // give the iteration up, and its captures with it
                return MatchFailed;
            }
            ctx.node = g.after;
            return matchNode(p, length, ctx);
        };
        const MatchResult r = restoreCapturesUnlessFound(ctx, captureSlotsIn(ctx, g.k + 1, g.e), iteration);
        if (!goOn) return r;
    }
    ctx.node = g.after;
    return matchNode(p, length, ctx);
}

MatchResult atomicRepeatLazy(const uint8_t* p, int32_t length, MatchContext& ctx, int32_t min,
                             int32_t max) {
    if (budgetRanOut(ctx)) return MatchLimitHit;
    DepthLevel level(ctx);
    const GroupShape g = groupShape(ctx, ctx.node);
    const int32_t id = ctx.nodes[g.k].groupId();
    const int32_t before = runningLength(ctx);
    auto loop = [&]() -> MatchResult {
        for (;;) {
            if (budgetRanOut(ctx)) return MatchLimitHit;
            if (min <= 0) {
                ctx.node = g.after;
                if (matchNode(p, length, ctx) == MatchFound) return MatchFound;
            }
            if (max <= 0) return MatchFailed;
            const int32_t start = runningLength(ctx);
            if (matchBody(p, length, ctx, g.k, g.e, id, true) == MatchFailed) return MatchFailed;
            const int32_t n = runningLength(ctx) - start;
            if (n == 0) {
                ctx.node = g.after;
                return matchNode(p, length, ctx);
            }
            p += n;
            length -= n;
            --min;
            --max;
        }
    };
    const MatchResult r = restoreCapturesUnlessFound(ctx, captureSlotsIn(ctx, g.k + 1, g.e), loop);
    if (r == MatchFailed) runningLength(ctx) = before;
    return r;
}

// ---- Lookaround ------------------------------------------------------------------

// Matches the lookaround body at `at` (it sees the subject up to its real end),
// then the rest of the pattern at p when the assertion holds. Captures the body
// set stay only when the whole continues to a match.
MatchResult lookaround(const uint8_t* p, int32_t length, const uint8_t* at, MatchContext& ctx, bool negative) {
    const int32_t k = ctx.node;
    const Node& n = ctx.nodes[k];
    const int32_t before = runningLength(ctx);
    const int32_t end = k + n.groupBodyLength() + 1;
    auto run = [&]() -> MatchResult {
        const int32_t bodyLength = static_cast<int32_t>(ctx.subjectEnd - at);
        const MatchResult body = matchBody(at, bodyLength, ctx, k, end, n.groupId(), false);
        runningLength(ctx) = before;
        // A body that ran into the limit holds for a positive assertion and
        // does not match for a negative one.
        const bool holds = negative ? body != MatchFound : body != MatchFailed;
        if (!holds) return MatchFailed;
        ctx.node = end + 1;
        return matchNode(p, length, ctx);
    };
    return restoreCapturesUnlessFound(ctx, captureSlotsIn(ctx, k + 1, end), run);
}

// A place at or before x from which counting characters forward meets the
// same character starts as counting from the subject's start: a byte that is
// not a continuation byte, or one that no sequence before it covers.
const uint8_t* characterStartAtOrBefore(const MatchContext& ctx, const uint8_t* x) {
    if ((x[0] & 0xC0) != 0x80) return x;
    for (const uint8_t* y = x - 1; y >= ctx.subjectStart && y >= x - (kUtf8MaxLength - 1); --y) {
        if ((y[0] & 0xC0) == 0x80) continue;
        const int32_t width = utf8SequenceLength(y, static_cast<int32_t>(ctx.subjectEnd - y));
        return y + width > x ? y : x;
    }
    return x;
}

// Start of the `width` characters before p, counted as UTF-8 sequences from
// the subject's start whatever the subject format; p - width bytes when fewer
// characters precede p. Only the last stretch before p is scanned: counting
// from any character start gives the same boundaries.
const uint8_t* lookbehindStart(const MatchContext& ctx, const uint8_t* p, int32_t width) {
    const int64_t reach = int64_t{width} * kUtf8MaxLength + kUtf8MaxLength;
    const uint8_t* from =
        p - ctx.subjectStart > reach ? characterStartAtOrBefore(ctx, p - reach) : ctx.subjectStart;
    auto step = [&](const uint8_t* at) {
        return at + utf8SequenceLength(at, static_cast<int32_t>(ctx.subjectEnd - at));
    };
    int64_t count = 0;
    for (const uint8_t* at = from; at < p; at = step(at)) ++count;
    if (count < width) return p - width;
    const uint8_t* q = from;
    for (int64_t i = 0; i < count - width; ++i) q = step(q);
    return q;
}

}  // namespace

// ---- Entry points ------------------------------------------------------------------

MatchResult groupStart(const uint8_t* p, int32_t length, MatchContext& ctx) {
    if (budgetRanOut(ctx)) return MatchLimitHit;
    DepthLevel level(ctx);
    const GroupShape g = groupShape(ctx, ctx.node);
    const Node& open = ctx.nodes[g.k];
    GroupRecord& rec = ctx.groups[open.groupId()];
    const bool capturing = open.op == NodeCaptureGroup;
    const int32_t slot = capturing ? static_cast<int32_t>(open.captureSlot()) : 0;
    const uint32_t outerOptions = ctx.options;
    const GroupRecord recordOnEntry = rec;
    const CaptureRecord captureOnEntry = ctx.captures[slot];
    // A group that fails leaves its record, its capture and the options as it
    // found them.
    auto fail = [&] {
        rec = recordOnEntry;
        if (capturing) ctx.captures[slot] = captureOnEntry;
        ctx.options = outerOptions;
        return MatchFailed;
    };

    const bool fresh = ctx.reenter == 0;
    int32_t min;
    int32_t max;
    if (fresh) {
        min = g.q != nullptr ? g.q->repeatMin() : 1;
        max = g.q != nullptr ? g.q->repeatMax() : 1;
        if (min == 0 && max == 0) {
            ctx.node = g.after;
            return matchNode(p, length, ctx);
        }
        rec.minLeft = min;
        rec.maxLeft = max;
        rec.startNode = g.k;
        rec.entryLength = length;
        rec.lastLength = 0;
        if (capturing) {
            rec.captureSlot = slot;
            ctx.captures[slot] = CaptureRecord{p, 0, ctx.captures[slot].reserved};
        }
    } else {
        --ctx.reenter;
        min = rec.minLeft;
        max = rec.maxLeft;
    }
    if (open.op == NodeOptionGroup) ctx.options = open.groupOptions();

    if (g.lazy && min <= 0) {
        // First try to do without the group, with the options of outside it.
        if (fresh && capturing) ctx.captures[slot] = captureOnEntry;
        const uint32_t inside = ctx.options;
        ctx.options = outerOptions;
        ctx.node = g.after;
        if (matchNode(p, length, ctx) == MatchFound) return MatchFound;
        ctx.options = inside;
        ctx.node = g.k;
    }
    if (max <= 0) {
        if (g.lazy) return fail();
        const MatchResult r = leaveGroup(p, length, ctx, g);
        return r == MatchFailed ? fail() : r;
    }
    const MatchResult r = groupAlternatives(p, length, ctx, g, bodyStart(p, length, ctx, g));
    if (r != MatchFailed) return r;
    if (capturing) ctx.captures[slot] = captureOnEntry;
    if (min > 0 || g.lazy) return fail();
    if (ctx.nodes[g.e].simpleBodyMark() == kNegated) rec.maxLeft = 1;
    const MatchResult left = leaveGroup(p, length, ctx, g);
    return left == MatchFailed ? fail() : left;
}

MatchResult groupEnd(const uint8_t* p, int32_t length, MatchContext& ctx) {
    if (budgetRanOut(ctx)) return MatchLimitHit;
    DepthLevel level(ctx);
    const int32_t e = ctx.node;
    GroupRecord& rec = ctx.groups[ctx.nodes[e].endGroupId()];
    const GroupShape g = groupShape(ctx, rec.startNode);
    const Node& open = ctx.nodes[g.k];
    const bool capturing = open.op == NodeCaptureGroup;
    const int32_t slot = capturing ? rec.captureSlot : 0;
    const uint32_t entryOptions = ctx.options;

    const int32_t consumed = rec.entryLength - length;
    rec.entryLength = length;
    if (rec.active != 0) {
        --rec.maxLeft;
        --rec.minLeft;
        rec.active = 0;
        rec.lastLength = consumed;
    } else {
        rec.lastLength += consumed;
    }
    const int32_t lastLength = rec.lastLength;
    const CaptureRecord captureOnEntry = ctx.captures[slot];
    // The capture holds the text of the last completed iteration.
    if (capturing) ctx.captures[slot] = CaptureRecord{p - lastLength, lastLength, captureOnEntry.reserved};
    // Giving up: the loop that started this iteration takes its counts back.
    auto failureExit = [&] {
        rec.lastLength = lastLength;
        rec.undoPending = 1;
        ctx.options = entryOptions;
        if (capturing) ctx.captures[slot] = captureOnEntry;
        return MatchFailed;
    };

    // Enough iterations, or one that consumed nothing: leave.
    if ((rec.maxLeft <= 0 && !g.lazy) || lastLength == 0) {
        if (leaveGroup(p, length, ctx, g) == MatchFound) return MatchFound;
        return failureExit();
    }
    if (ctx.depthLeft - 1 < 0) {
        // The budget cannot afford another iteration.
        ctx.node = g.k;
        ctx.reenter = 1;
        ctx.budgetSpent = true;
        return failureExit();
    }
    DepthLevel iteration(ctx);
    ctx.reenter = 0;
    // Each iteration starts with the options in force where the group opens,
    // whatever a setting inside the body changed.
    ctx.options = open.op == NodeOptionGroup ? open.groupOptions()
                                             : static_cast<uint32_t>(ctx.nodes[g.e].restoreOptions());
    const CaptureRecord lastIteration = ctx.captures[slot];

    if (g.lazy && rec.minLeft <= 0) {
        const uint32_t inside = ctx.options;
        if (leaveGroup(p, length, ctx, g) == MatchFound) return MatchFound;
        ctx.options = inside;
    }
    if (rec.maxLeft > 0) {
        const MatchResult r = groupAlternatives(p, length, ctx, g, bodyStart(p, length, ctx, g));
        if (r == MatchFound) return MatchFound;
        if (r == MatchLimitHit) return failureExit();
        if (capturing) ctx.captures[slot] = lastIteration;
        if (rec.minLeft > 0 || g.lazy) return failureExit();
        if (ctx.nodes[g.e].simpleBodyMark() == kNegated) rec.maxLeft = 1;
    }
    if (g.lazy) return failureExit();
    if (leaveGroup(p, length, ctx, g) == MatchFound) return MatchFound;
    return failureExit();
}

MatchResult atomicGroup(const uint8_t* p, int32_t length, MatchContext& ctx) {
    const GroupShape g = groupShape(ctx, ctx.node);
    if (g.q == nullptr) return atomicRepeatGreedy(p, length, ctx, 1, 1);
    if (g.lazy) return atomicRepeatLazy(p, length, ctx, g.q->repeatMin(), g.q->repeatMax());
    return atomicRepeatGreedy(p, length, ctx, g.q->repeatMin(), g.q->repeatMax());
}

MatchResult lookahead(const uint8_t* p, int32_t length, MatchContext& ctx) {
    if (budgetRanOut(ctx)) return MatchLimitHit;
    DepthLevel level(ctx);
    return lookaround(p, length, p, ctx, ctx.nodes[ctx.node].op == NodeNotLookahead);
}

MatchResult lookbehind(const uint8_t* p, int32_t length, MatchContext& ctx) {
    if (budgetRanOut(ctx)) return MatchLimitHit;
    DepthLevel level(ctx);
    const Node& n = ctx.nodes[ctx.node];
    const bool negative = n.op == NodeNotLookbehind;
    const int32_t width = static_cast<int32_t>(n.lookbehindLength());
    if (p - ctx.subjectStart < width) {
        if (!negative) return MatchFailed;
        ctx.node += n.groupBodyLength() + 2;
        return matchNode(p, length, ctx);
    }
    return lookaround(p, length, lookbehindStart(ctx, p, width), ctx, negative);
}

}  // namespace nemch
