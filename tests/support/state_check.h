// Structural checks of a compiled pattern state: what the search side relies
// on after a successful nemsRegExpInit. Header-only, so the fuzzers can use it
// too. Returns null when the state is well formed, else the rule it breaks.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "regexp/state.h"

namespace testsupport {

// Node kinds accepted among the nodes that follow a NodeClass. A repeat, a group opening or a
// NodeByteRun there is reported as a wrong kind.
inline bool isClassMember(uint32_t op) {
    using namespace nemch;
    return op == NodeByte || op == NodeShorthand || op == NodeRange || op == NodeCodePoint || op == NodeCategory ||
           op == NodeCodeRange || op == NodeScript;
}

// pattern: the zero-terminated pattern it was compiled from; size: the block size.
inline const char* checkCompiledState(const RegExpState* state, int32_t size, const char* pattern) {
    using namespace nemch;
    // The header is read before the size is tested, so the block must hold at least a whole
    // StateHeader.
    const StateHeader& h = state->header;
    const Node* nodes = state->nodes();
    const int32_t count = h.nodeCount;
    const uint8_t* end = reinterpret_cast<const uint8_t*>(state) + size;
    // The place where the next byte run must start. The pool begins right behind the last node; a
    // negative count is taken as 0 so that no pointer before the array is formed ahead of the test
    // below.
    const uint8_t* next = reinterpret_cast<const uint8_t*>(nodes + (count < 0 ? 0 : count));
    if (count < 0 || next > end) return "node array exceeds the block";
    if (h.magic != kRegExpMagic) return "magic";
    if (h.groupCount < 1 || h.groupCount > kCaptureRecordCount) return "groupCount out of range";
    if (h.matchLimit != kDefaultMatchLimit || h.format != kFormatUtf8) return "matchLimit or format";
    if (h.patternShape < ShapeGeneral || h.patternShape > ShapeLiteralAlternation) return "patternShape";
    int32_t captures = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Node& n = nodes[i];
        if (n.op < kFirstOpcode || n.op > kLastOpcode) return "unknown opcode";
        if (n.op == NodeByteRun) {
            // Runs lie back to back in node order: after a run of 3 bytes the next one must begin
            // exactly 3 bytes further on.
            if (n.b < 2 || n.run != next) return "run not packed in node order in the pool";
            next += n.b;
            if (next > end) return "pool exceeds the block";
        }
        if (n.op == NodeBackref && (n.a < 0 || n.a >= h.groupCount)) return "backreference beyond groupCount";
        if (n.op == NodeCaptureGroup) {
            ++captures;
            // groupCount is one more than the number of capturing groups, so with two groups it is
            // 3 and the valid slots are 1 and 2.
            if (n.c < 1 || static_cast<int32_t>(n.c) >= h.groupCount) return "capture slot beyond groupCount";
        }
        if (n.op == NodeAssert && n.a == kAssertLineStartMarker && i != 0) return "marker not node 0";
        if (n.op == NodeClass) {
            // Members are nodes i + 1 to i + b. With 5 nodes and a class at node 1, b = 3 ends at
            // node 4 and passes, while b = 4 would need node 5.
            if (n.b < 1 || i + n.b >= count) return "class members beyond the nodes";
            for (int32_t k = i + 1; k <= i + n.b; ++k)
                if (!isClassMember(nodes[k].op)) return "class member of a wrong kind";
        }
        if (isGroupOpening(n.op)) {
            // b counts the nodes between the opening and its end, so an opening at node 2 with b =
            // 3 is closed by node 6.
            const int32_t close = i + n.b + 1;
            // Has to precede the next line, which indexes nodes[close].
            if (n.b < 0 || close >= count) return "group end beyond the nodes";
            if (nodes[close].op != NodeGroupEnd || nodes[close].a != n.a) return "group end does not match";
            if (n.a == 0 || std::abs(n.a) > kMaxGroupId) return "group id out of range";
            // Lookarounds and atomic groups carry negative ids and the other openings positive
            // ones. The sign test therefore ties the id to the kind of group.
            const bool negative = isLookaround(n.op) || n.op == NodeAtomicGroup;
            if ((n.a < 0) != negative) return "group id sign";
            if (n.op == NodeCondGroup) {
                if (n.b < 1) return "conditional without condition";
                const uint32_t cond = nodes[i + 1].op;
                if (cond != NodeBackref && !isLookaround(cond)) return "conditional condition kind";
            }
            if (close + 1 < count && isRepeat(nodes[close + 1].op) && isLookaround(n.op))
                return "repeat after a lookaround";
        }
        if (isRepeat(n.op)) {
            if (i == 0) return "repeat at node 0";
            // prev is the last node of what is repeated: a member for a class, the NodeGroupEnd
            // for a group. That is why an end is accepted here but an opening or the NodeClass
            // itself is not.
            const uint32_t prev = nodes[i - 1].op;
            if (isRepeat(prev) || prev == NodeAlt || prev == NodeSetOptions || isGroupOpening(prev) ||
                prev == NodeByteRun || prev == NodeClass)
                return "repeat after a node it cannot repeat";
            if (prev == NodeAssert && nodes[i - 1].a == kAssertLineStartMarker) return "repeat after the marker";
            // The bounds are a minimum in a and a maximum in b, with 0 <= a <= b.
            if (n.a < 0 || n.b < n.a || n.b > kRepeatUnbounded) return "repeat bounds";
        }
    }
    if (h.literalNode >= 0) {
        if (h.literalNode >= count) return "literalNode beyond the nodes";
        const Node& lit = nodes[h.literalNode];
        if (lit.op != NodeByte && lit.op != NodeByteRun) return "literalNode not a literal";
        // The literal must be the last node, or the last but one in front of a repeat. With 4
        // nodes, index 3 gives after = 0 and index 2 gives 1. A repeat minimum of 0 is refused,
        // since a match could then lack the literal.
        const int32_t after = count - h.literalNode - 1;
        if (after > 1) return "nodes after literalNode";
        if (after == 1 && !(isRepeat(nodes[count - 1].op) && nodes[count - 1].a >= 1))
            return "literalNode followed by other than a repeat of at least 1";
    } else if (h.literalNode < kLiteralNodeAlternation) {
        return "literalNode below -2";
    }
    if (h.patternShape == ShapeLeadingLiteral &&
        (count < 1 || (nodes[0].op != NodeByte && nodes[0].op != NodeByteRun)))
        return "leading literal shape without a literal node 0";
    if (h.patternShape == ShapeLiteralAlternation) {
        // Two alternatives take 2 literals and 1 NodeAlt, three take 3 and 2, so the count is odd
        // and at least 3.
        if (count < 3 || count % 2 == 0) return "literal alternation node count";
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t op = nodes[i].op;
            if (i % 2 ? op != NodeAlt : (op != NodeByte && op != NodeByteRun)) return "literal alternation nodes";
        }
    }
    if (count > 0 && nodes[0].op == NodeAssert && nodes[0].a == kAssertLineStartMarker) {
        // Group ids are nonzero, so a == 0 marks an alternation outside all groups. Node 0 would
        // then belong to the first alternative alone.
        for (int32_t i = 1; i < count; ++i)
            if (nodes[i].op == NodeAlt && nodes[i].a == 0) return "marker with a top-level alternation";
    }
    // Without lookarounds no group is dropped, so every capturing group the
    // prepass counted is in the nodes.
    if (std::strstr(pattern, "(?=") == nullptr && std::strstr(pattern, "(?!") == nullptr &&
        std::strstr(pattern, "(?<") == nullptr && captures != h.groupCount - 1)
        return "groupCount differs from the capturing groups compiled";
    return nullptr;
}

}  // namespace testsupport
