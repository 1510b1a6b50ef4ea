/*
 * Renders nodes as text by switching on the op, since the op decides what the fields a, b and c
 * mean. Small helpers format bytes, code points, repeat bounds and optional suffixes, and each
 * case combines them. The array form of dumpNodes joins the single-node texts, and the state form
 * passes it the state's own node array and count. Tests compare these strings, so a change in
 * spacing or suffix order changes expected values.
 */
#include "node_dump.h"

#include <cstdio>

namespace testsupport {
namespace {

using namespace nemch;

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

std::string codePoint(int32_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<uint32_t>(v));
    return buf;
}

std::string byteText(int32_t v) {
    // Space is excluded here and prints as 0x20, while runText keeps it literal inside its quotes.
    if (v > 0x20 && v < 0x7f) return std::string("'") + static_cast<char>(v) + "'";
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02x", static_cast<uint32_t>(v));
    return buf;
}

// The unbounded sentinel prints as a word so it cannot be mistaken for a real count.
std::string bound(int32_t v) { return v == kRepeatUnbounded ? "inf" : std::to_string(v); }

std::string runText(const uint8_t* p, int32_t n) {
    std::string s = "\"";
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t ch = p[i];
        // Quotes and backslashes are escaped too, so an unescaped quote always ends the run and a
        // backslash always starts an escape: the bytes a"b give "a\x22b".
        if (ch >= 0x20 && ch < 0x7f && ch != '"' && ch != '\\') {
            s += static_cast<char>(ch);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", ch);
            s += buf;
        }
    }
    return s + "\"";
}

std::string neg(uint32_t mask) { return mask != 0 ? " neg" : ""; }
std::string opt(uint32_t bits) { return bits != 0 ? " opt=" + hex(bits) : ""; }

// Shared by the group-like nodes, which all keep a number in a and the body in b; what c holds
// differs by kind, so the callers append it.
std::string group(const char* name, const Node& n) {
    return std::string(name) + " " + std::to_string(n.a) + " body=" + std::to_string(n.b);
}

}  // namespace

std::string dumpNode(const Node& n) {
    switch (n.op) {
    // For a single byte, c is either exactly the negation mask or a set of option bits, so the
    // mask is tested first; otherwise it would print as an opt= value.
    case NodeByte: return "Byte " + byteText(n.a) + (n.c == kNegated ? " neg" : opt(n.c));
    // A node without a run pointer shows just its length, so the text then says nothing about the
    // bytes.
    case NodeByteRun: return "Run " + (n.run ? runText(n.run, n.b) : std::to_string(n.b)) + opt(n.c);
    case NodeBackref: return "Backref " + std::to_string(n.a);
    case NodeClass: return std::string(n.a != 0 ? "Class^ " : "Class ") + std::to_string(n.b);
    case NodeShorthand: return std::string("Shorthand ") + static_cast<char>(n.a) + neg(n.c);
    case NodeAssert:
        // The marker value gets a fixed text because it is not a printable character like the
        // other assertion codes.
        return n.a == kAssertLineStartMarker ? "Assert 0x80" : std::string("Assert ") + static_cast<char>(n.a);
    // Option bits sit in b here and in the group end, unlike Byte and Run, which keep them in c.
    case NodeAlt: return "Alt " + std::to_string(n.a) + opt(static_cast<uint32_t>(n.b));
    case NodeRange: return "Range " + byteText(n.a) + "-" + byteText(n.b) + neg(n.c);
    case NodeLazyRepeat: return "Lazy " + bound(n.a) + ".." + bound(n.b);
    case NodeGreedyRepeat: return "Greedy " + bound(n.a) + ".." + bound(n.b);
    case NodeLookbehind: return group("Lookbehind", n) + " len=" + std::to_string(n.c);
    case NodeNotLookbehind: return group("NotLookbehind", n) + " len=" + std::to_string(n.c);
    case NodeLookahead: return group("Lookahead", n);
    case NodeNotLookahead: return group("NotLookahead", n);
    case NodeOptionGroup: return group("OptionGroup", n) + " opt=" + hex(n.c);
    case NodeCondGroup: return group("Cond", n);
    case NodeCaptureGroup: return group("Capture", n) + " slot=" + std::to_string(n.c);
    case NodeGroup: return group("Group", n);
    case NodeAtomicGroup: return group("Atomic", n);
    case NodeGroupEnd:
        // The cast back to signed makes an all-ones c print as -1 instead of 4294967295.
        return "End " + std::to_string(n.a) + opt(static_cast<uint32_t>(n.b)) +
               (n.c != 0 ? " c=" + std::to_string(static_cast<int32_t>(n.c)) : "");
    case NodeSetOptions: return "SetOptions " + hex(static_cast<uint32_t>(n.a));
    case NodeAnyByte: return "AnyByte";
    case NodeCodePoint: return "CodePoint " + codePoint(n.a) + neg(n.c);
    case NodeCategory: return "Category " + hex(static_cast<uint32_t>(n.a)) + neg(static_cast<uint32_t>(n.b));
    case NodeCodeRange: return "CodeRange " + codePoint(n.a) + "-" + codePoint(n.b) + neg(n.c);
    case NodeScript: return "Script " + std::to_string(n.c) + neg(static_cast<uint32_t>(n.b));
    case NodeGrapheme: return "Grapheme";
    // An op without a case still yields text, so a dump shows it rather than dropping it.
    default: return "Op " + hex(n.op);
    }
}

std::string dumpNodes(const Node* nodes, int32_t count) {
    std::string s;
    for (int32_t i = 0; i < count; ++i) {
        if (i) s += " | ";
        s += dumpNode(nodes[i]);
    }
    return s;
}

std::string dumpNodes(const RegExpState* state) {
    return dumpNodes(state->nodes(), state->header.nodeCount);
}

}  // namespace testsupport
