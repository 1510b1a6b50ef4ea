// The backtracking matcher's working record, its result type and its
// budget: the one header the matcher files share.
//
// The matcher works in continuation style: matching a node means matching it
// and then, by a nested call, everything after it, so the machine stack holds
// all backtracking state. Every function below returns a MatchResult and
// follows one protocol: it continues the match by setting ctx.node and
// calling matchNode, it keeps the running length (captures[0].length, the
// bytes consumed by the attempt so far) exact, and a function that fails
// leaves the running length, the records it touched and the options as it
// found them.
#pragma once

#include <cstdint>

#include "regexp/char_tests.h"
#include "regexp/start_bytes.h"
#include "regexp/state.h"

namespace nemch {

enum MatchResult : int32_t {
    MatchFound = 0,
    MatchFailed = 1,
    MatchLimitHit = 2,  // the nesting budget ran out; the search must stop
};

enum StartMode : int32_t {
    StartAnywhere = 0,
    StartAtLineStart = 1,    // the first position and every one after a "\n"
    StartAtSubjectStart = 2,
};

struct MatchContext {
    int32_t node;          // the node the next matchNode call matches
    int32_t nodeEnd;       // where the current pattern or body ends
    int32_t reenter;       // pending group re-entries
    uint32_t options;      // option bits in force
    int32_t rejectEmpty;   // nonzero: a whole match of length 0 is refused
    int32_t captureCount;  // capture records in use (whole match + groups)
    int32_t limitLeft;     // match-limit counter
    int32_t format;        // 1: start positions advance by UTF-8 sequences; 0: by bytes
    const uint8_t* subjectStart;  // the caller's subject, for assertions and lookbehind
    const uint8_t* subjectEnd;    // its end: assertions and lookaround bodies see this end,
                                  // whatever window the driver gives matchAt
    const uint8_t* resumeAt;      // where a global search resumed after its last match, or null
    const Node* nodes;
    CaptureRecord* captures;
    GroupRecord* groups;
    int32_t depthLeft;     // nesting budget
    // Matching steps (matchNode calls) the search may still take. The nesting
    // budget alone does not bound the work: nested quantifiers can try
    // exponentially many ways of splitting a short subject without ever
    // nesting deeply. A search that uses them all up ends as one that ran
    // out of nesting budget.
    int64_t workLeft;

    uint32_t patternOptions;  // the header's options, restored at every start position
    int32_t patternEnd;       // the header's nodeCount
    // Every match starts with node 0, a case-sensitive literal (no other
    // top-level alternative, no optional quantifier): start positions where
    // it does not stand fail at once, so matchAt skips them.
    bool skipToLeadingLiteral;
    // Start-byte filter: once a search has failed at a few start positions,
    // matchAt works out which bytes a match can start with and scans for them
    // (0 not yet decided, 1 in use, -1 of no use for this pattern).
    int32_t startFilter;
    int32_t failedStarts;
    int32_t leadingRun;  // leadingRunRule, or -1 before it is decided
    StartScanner startScanner;
    // ASCII membership of the bracket classes the search tested, worked out
    // once per search and kept by node index modulo kClassBitsSlots (node -1:
    // an empty slot; plain false: a class whose members need the full test).
    static constexpr int32_t kClassBitsSlots = 32;
    struct ClassBits {
        int32_t node;
        uint32_t options;
        bool plain;
        uint64_t bits[2];
    } classBits[kClassBitsSlots];
    // Categories of the code points the search tested.
    mutable CategoryCache categories;
    // Greedy atom repeats whose units the rest of the pattern can never start
    // with (giving units back is then vain), by atom index modulo 8.
    struct BackOffRule {
        int32_t node;
        uint32_t options;
        bool vain;
    } backOffRules[8];

    // Set once the nesting budget has run out (a function found depthLeft
    // negative, a group end could not afford another iteration, or the
    // machine stack came near its end): some branch went unexplored, so the
    // search ends with the limit status, and every matcher call returns
    // MatchLimitHit from then on.
    bool budgetSpent;
    // Lowest stack address the matcher may reach. It starts a fixed distance
    // below the driver's frame and is replaced by the thread's real limit
    // (with a margin) the first time the matcher gets there.
    uintptr_t stackFloor;
    bool stackFloorFinal;
};

// ---- Budget ---------------------------------------------------------------

// The work a search may do: far more than a search that does not backtrack
// at length needs (steps for every node at every byte, several times over),
// and more for a larger match limit.
inline int64_t workBudget(int32_t matchLimit, int32_t subjectLength, int32_t nodeCount) {
    return int64_t{matchLimit} * 1024 + (int64_t{subjectLength} + 1) * (int64_t{nodeCount} + 16) * 8;
}

// Stack room the matcher may use before it asks for the thread's real stack
// limit, and the room it leaves free below its deepest frame.
inline constexpr uintptr_t kUnqueriedStackBytes = 32 * 1024;
inline constexpr uintptr_t kStackMarginBytes = 64 * 1024;

// Lowest usable address of the calling thread's stack, or 0 when unknown
// (stack_limit.cpp).
uintptr_t threadStackLow();

inline uintptr_t currentStackAddress() {
    uintptr_t sp;
    asm("mov %%rsp, %0" : "=r"(sp));
    return sp;
}

// Slow path of budgetRanOut: a frame at `address` would lie below the stack
// floor.
bool stackFloorReached(MatchContext& ctx, uintptr_t address);

// The entry rule of every matcher function: true when the nesting budget is
// spent, and the function must return MatchLimitHit. `stackBelow` is stack
// that the caller counts as used below its own frame (a loop that stands in
// for a recursion charges the frames the recursion would have taken).
inline bool budgetRanOut(MatchContext& ctx, uintptr_t stackBelow = 0) {
    if (ctx.depthLeft < 0 || ctx.budgetSpent) {
        ctx.budgetSpent = true;
        return true;
    }
    const uintptr_t address = currentStackAddress() - stackBelow;
    return address < ctx.stackFloor && stackFloorReached(ctx, address);
}

// One level of the nesting budget, taken for the lifetime of the object.
class DepthLevel {
public:
    explicit DepthLevel(MatchContext& ctx, int32_t levels = 1) : ctx_(ctx), levels_(levels) {
        ctx_.depthLeft -= levels_;
    }
    ~DepthLevel() { ctx_.depthLeft += levels_; }
    DepthLevel(const DepthLevel&) = delete;
    DepthLevel& operator=(const DepthLevel&) = delete;

private:
    MatchContext& ctx_;
    int32_t levels_;
};

// ---- Node helpers ---------------------------------------------------------

// Whether the character at p (left >= 1 bytes) belongs to the class at
// nodes[k], with its width: classMatch, answered from the search's ASCII
// membership bits where it can.
bool classAccepts(MatchContext& ctx, int32_t k, const uint8_t* p, int32_t left, int32_t* width);

// The repeat node at index i when one stands there inside the current body.
inline const Node* repeatAt(const MatchContext& ctx, int32_t i) {
    return i < ctx.nodeEnd && isRepeat(ctx.nodes[i].op) ? &ctx.nodes[i] : nullptr;
}

inline int32_t& runningLength(MatchContext& ctx) { return ctx.captures[0].length; }

// ---- Entry points -----------------------------------------------------------

// Tries the pattern at the start positions `mode` allows, from `subject` on,
// over the window [subject, subject + length). On MatchFound the capture
// records hold the match and its groups.
MatchResult matchAt(const uint8_t* subject, int32_t length, MatchContext& ctx, StartMode mode,
                    int32_t minAltNode);

// Matches the node at ctx.node and everything after it up to ctx.nodeEnd at
// p, with `length` bytes left in the window.
MatchResult matchNode(const uint8_t* p, int32_t length, MatchContext& ctx);

// ---- Repeats (match_repeat.cpp) -----------------------------------------------

// A quantified single atom at ctx.node; `q` is its quantifier.
MatchResult atomRepeat(const uint8_t* p, int32_t length, MatchContext& ctx, const Node& q);
// A bracket class at ctx.node, repeated min to max times (1 and 1 unquantified).
MatchResult classRepeatGreedy(const uint8_t* p, int32_t length, MatchContext& ctx, int32_t min,
                              int32_t max);
MatchResult classRepeatLazy(const uint8_t* p, int32_t length, MatchContext& ctx, int32_t min,
                            int32_t max);

// Patterns that start with a repeat (minimum 1 or more) of a byte, a
// shorthand, a class, a code point or a property, with no other top-level
// alternative: 0 no such
// pattern; 1 an attempt at p that found fewer units than the minimum fails
// for every start inside those units too; 2 moreover the repeat is greedy
// and unbounded and the rest of the pattern can never start with one of its
// units, so an attempt tries the rest only after the whole run, the same
// place for every start inside the run. Decided with the budget ample, so
// that those attempts could not have run into it.
int32_t leadingRunRule(MatchContext& ctx);
// After a failed attempt at p: how many bytes the next attempts may pass
// over under that rule (0: none).
int32_t leadingRunSkip(MatchContext& ctx, const uint8_t* p, int32_t length);

// The width of one unit of the atom `n` at p (0 for an empty back-reference),
// or -1 when no unit matches there.
int32_t matchUnit(const Node& n, const uint8_t* p, int32_t length, const MatchContext& ctx);

// ---- Groups and lookaround (match_group.cpp) ----------------------------------

MatchResult groupStart(const uint8_t* p, int32_t length, MatchContext& ctx);
MatchResult groupEnd(const uint8_t* p, int32_t length, MatchContext& ctx);
MatchResult atomicGroup(const uint8_t* p, int32_t length, MatchContext& ctx);
MatchResult lookahead(const uint8_t* p, int32_t length, MatchContext& ctx);
MatchResult lookbehind(const uint8_t* p, int32_t length, MatchContext& ctx);

}  // namespace nemch
