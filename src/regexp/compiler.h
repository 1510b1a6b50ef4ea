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

}  // namespace nemch
