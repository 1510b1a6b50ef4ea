// The pattern compiler's working state, shared by the main pass
// (compile.cpp), the group handlers (compile_groups.cpp) and the class and
// property parsers (compile_class.cpp).
#pragma once

#include <cstdint>

#include "nemch.h"
#include "regexp/state.h"

namespace nemch {

struct Compiler {
    const uint8_t* pattern;  // zero-terminated; pattern[length] == 0
    int32_t length;
    int32_t pos;             // index of the byte being read
    int32_t pending;         // literal bytes read but not yet emitted: pattern[pos - pending, pos)

    Node* nodes;             // the state's node array
    int32_t nodeCount;       // index of the next free node
    int32_t nodeCapacity;    // node slots the block provides (length + 1)
    bool overflow;           // a node was refused for lack of room (never expected)
    Node spill;              // where a refused node goes

    uint32_t options;        // option bits in force at pos
    int32_t depth;           // groups open at pos
    int32_t nextGroupId;     // starts at 1
    int32_t nextCapture;     // starts at 1
    int32_t groupCount;      // from the prepass: 1 + capturing groups
    int32_t literalCandidate;  // future literalNode: index, -1 or -2 (final)

    // The last quantifier-relevant event: true when the most recent construct
    // that produced or changed a node was a quantifier.
    bool afterQuantifier;
    // nodeCount just after the last bracket class that kept its NodeClass:
    // its last member is node lastClassEnd - 1.
    int32_t lastClassEnd;

    int32_t errorOffset;     // where the first error was found

    uint32_t optionStack[kMaxDepth + 1];  // options saved when each open group began
    int32_t openStack[kMaxDepth + 1];     // node index of each open group's opening node
};

// Records an error at `offset` and returns `status`.
inline Status compileError(Compiler& c, Status status, int32_t offset) {
    c.errorOffset = offset;
    return status;
}

// Appends a node with every field zero except op and returns it. Nodes are
// budgeted one per pattern byte; a node beyond the block's room is diverted
// to c.spill and flagged, so the block is never overrun.
inline Node& appendNode(Compiler& c, uint32_t op) {
    Node* n = c.nodeCount < c.nodeCapacity ? &c.nodes[c.nodeCount++] : (c.overflow = true, &c.spill);
    n->op = op;
    n->a = 0;
    n->b = 0;
    n->c = 0;
    n->run = nullptr;
    return *n;
}

inline uint8_t patternAt(const Compiler& c, int32_t i) { return c.pattern[i]; }

// Bounded byte comparison: 0 when the n bytes at a equal those at b, stopping
// at the first difference (so a zero-terminated side is never read past its
// terminator when the other side differs there).
inline int32_t compareBytes(const uint8_t* a, const uint8_t* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// True when the bytes at pattern[pos] form a quantifier: "*", "+", "?", or
// "{" digits ("}" | "," digits "}").
bool isQuantifierAt(const Compiler& c, int32_t pos);

// ---- Class and property parsers (compile_class.cpp) ------------------------

// Entered with c.pos at "[" (after the pending literal bytes were flushed).
// Appends the class's nodes (NodeClass and its members, or the single member
// that replaces a one-member class) and leaves c.pos just past the closing
// "]". On failure returns the status with c.errorOffset set.
Status compileClass(Compiler& c);

// Entered with c.pos at the "p" or "P" of "\p"/"\P", inside or outside a
// class; negated is true for "\P". Appends one property node and leaves
// c.pos just past the property. On failure returns the status with
// c.errorOffset set.
Status compileProperty(Compiler& c, bool negated);


// ---- Main pass and group handlers (compile.cpp, compile_groups.cpp) --------

// Compiles the zero-terminated pattern of `length` bytes (at most
// kMaxPatternLength) with the option bits into state, which provides
// stateSizeFor(length) bytes. On failure stores the error offset.
Status compilePattern(const uint8_t* pattern, int32_t length, uint32_t options, RegExpState* state,
                      int32_t* errOffset);

// Emits the pending literal bytes: one NodeByte, or one NodeByteRun for two
// or more; the node may become the literal candidate.
void flushPending(Compiler& c);

// The node at `index`, just made by a flush or a literal escape, becomes the
// literal candidate when it stands at the top level and no alternation was
// seen.
void applyCandidateRule(Compiler& c, int32_t index);

// The position of the next byte at or after pos that can produce a node or a
// quantifier: passes over "(?#...)" comments, "\E", an empty "\Q\E" and, in
// extended mode, white space and "#" comments.
int32_t nextSignificant(const Compiler& c, int32_t pos);

// Counts the capturing groups and checks the parentheses of the whole
// pattern before any node is written; sets c.groupCount.
Status prepass(Compiler& c);

// At "(" (c.pos) and ")" (c.pos), after the flush.
Status openGroup(Compiler& c);
Status closeGroup(Compiler& c);

// A repeat node was just appended after the NodeGroupEnd at endIndex: marks a
// simple repeat group as repeated, or simplifies a repeated lookaround.
void quantifyGroup(Compiler& c, int32_t endIndex);

// At the terminating zero: flush, literal pool, literalNode, patternShape and
// the rest of the header.
Status finishPattern(Compiler& c, RegExpState* state);

}  // namespace nemch
