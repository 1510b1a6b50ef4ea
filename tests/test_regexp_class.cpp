// Bracket classes and Unicode property escapes, compiled through
// nemsRegExpInit: the nodes they produce and their errors. Patterns sit flush
// against an inaccessible page and states are exactly the reported size, so
// a read past the terminating zero or a write past the block faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "guarded.h"
#include "nemch.h"
#include "node_dump.h"
#include "regexp/state.h"

using testsupport::Flush;
using testsupport::GuardedBuffer;
using testsupport::GuardedCopy;

namespace {

// What one compile leaves for the tests, copied out as text and numbers because the guarded
// pattern and state are gone when compile() returns. A scriptPairs of -1 means that no script node
// was found.
struct Compiled {
    Status status = StatusOk;
    int32_t offset = -1;
    std::string nodes;
    // The first NodeScript's table: its pair count and first and last pairs.
    int32_t scriptPairs = -1;
    int32_t scriptFirst[2] = {0, 0};
    int32_t scriptLast[2] = {0, 0};
};

// Copies the pattern with its terminating zero, asks for the size, compiles into a block of that
// many bytes and dumps the nodes. A failed compile returns early with its status and offset, so
// nodes are read only from a state that compiled.
Compiled compile(const std::string& pattern, const char* options = nullptr) {
    GuardedCopy text(pattern.c_str(), pattern.size() + 1, Flush::After);
    int32_t size = 0;
    EXPECT_EQ(nemsRegExpGetSize(text.data(), &size), StatusOk);
    GuardedBuffer block(static_cast<size_t>(size), Flush::After);
    auto* state = reinterpret_cast<RegExpState*>(block.data());
    Compiled r;
    r.status = nemsRegExpInit(text.data(), options, state, &r.offset);
    if (r.status != StatusOk) return r;
    r.nodes = testsupport::dumpNodes(state);
    // Only the first script node is recorded, as the loop breaks after it; a pattern with two
    // scripts has just one of them checked.
    for (int32_t i = 0; i < state->header.nodeCount; ++i) {
        const nemch::Node& n = state->nodes()[i];
        if (n.op != nemch::NodeScript) continue;
        r.scriptPairs = static_cast<int32_t>(n.c);
        // ranges is a flat list of low and high ends, so pair k sits at 2k and 2k + 1; with 42
        // pairs the last one is at 82 and 83. With no pairs, 2 * n.c - 2 would point outside the
        // table.
        if (n.c > 0) {
            r.scriptFirst[0] = n.ranges[0];
            r.scriptFirst[1] = n.ranges[1];
            r.scriptLast[0] = n.ranges[2 * n.c - 2];
            r.scriptLast[1] = n.ranges[2 * n.c - 1];
        }
        EXPECT_EQ(n.a, 1);
        break;
    }
    return r;
}

struct NodeCase {
    const char* pattern;
    // The expected dump: nodes are joined by " | ", "Class 3" is followed by its three members,
    // "^" marks a negated class and "neg" a single negated node.
    const char* nodes;
};

// EXPECT lets the loop go on, so one bad row does not hide the rest. When a compile fails, nodes
// is empty and the printed offset tells where it stopped.
void expectNodes(const NodeCase* rows, size_t count, const char* options = nullptr) {
    for (size_t i = 0; i < count; ++i) {
        const Compiled r = compile(rows[i].pattern, options);
        EXPECT_EQ(r.status, StatusOk) << rows[i].pattern << " (offset " << r.offset << ")";
        EXPECT_EQ(r.nodes, rows[i].nodes) << rows[i].pattern;
    }
}

struct ErrorCase {
    const char* pattern;
    Status status;
    int32_t offset;
};

// Offsets are zero-based byte positions in the pattern. They are compared exactly, so a change in
// where the compiler notices an error breaks rows even if the status stays the same.
void expectErrors(const ErrorCase* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Compiled r = compile(rows[i].pattern);
        EXPECT_EQ(r.status, rows[i].status) << rows[i].pattern;
        EXPECT_EQ(r.offset, rows[i].offset) << rows[i].pattern;
    }
}

constexpr Status Cls = StatusRegExpBadClass;
constexpr Status Esc = StatusRegExpBadEscape;
constexpr Status Syn = StatusRegExpBadSyntax;

// ---- Classes ------------------------------------------------------------------

TEST(RegExpClass, OpeningRangesAndTheOneMemberForm) {
    // A "]" right after "[" or "[^" is a member, not the end. In "[a-c-e]" the first range is
    // already closed, so the second "-" stands for itself. A class whose one member is a byte or a
    // shorthand is replaced by that node; with a range or code point it stays Class 1, and so does
    // a negated class.
    const NodeCase rows[] = {
        {"[]a]", "Class 2 | Byte ']' | Byte 'a'"},
        {"[^]a]", "Class^ 2 | Byte ']' | Byte 'a'"},
        {"[^-a]", "Class^ 2 | Byte '-' | Byte 'a'"},
        {"[a-]", "Class 2 | Byte 'a' | Byte '-'"},
        {"[-a]", "Class 2 | Byte '-' | Byte 'a'"},
        {"[a-c-e]", "Class 3 | Range 'a'-'c' | Byte '-' | Byte 'e'"},
        {"[--a]", "Class 1 | Range '-'-'a'"},
        {"[]-a]", "Class 1 | Range ']'-'a'"},
        {"[!--]", "Class 1 | Range '!'-'-'"},
        {"[a-a]", "Class 1 | Range 'a'-'a'"},
        {"[a]", "Byte 'a'"},
        {"[-]", "Byte '-'"},
        {"[^a]", "Class^ 1 | Byte 'a'"},
        {"[^\\^]", "Class^ 1 | Byte '^'"},
        {"[\\d]", "Shorthand d"},
        {"[\\w-]", "Class 2 | Shorthand w | Byte '-'"},
        {"[\\w-a]", "Class 3 | Shorthand w | Byte '-' | Byte 'a'"},
        {"[\\s\\S]", "Class 2 | Shorthand s | Shorthand S"},
        // An open range before a shorthand, property, POSIX name or empty
        // quotation is undone into its low end, as it was read, and "-".
        {"[a-\\d]", "Class 3 | Byte 'a' | Byte '-' | Shorthand d"},
        {"[a-[:digit:]]", "Class 3 | Byte 'a' | Byte '-' | Range '0'-'9'"},
        {"[a-\\pL]", "Class 3 | Byte 'a' | Byte '-' | Category 0x80"},
        {"[\xE2\x82\xAC-\\d]", "Class 3 | CodePoint U+20AC | Byte '-' | Shorthand d"},
        {"[\\x{100}-\\Q\\E]", "Class 2 | CodePoint U+0100 | Byte '-'"},
        // A range closed with a high end of 0 is closed.
        {"[\\0-\\0-z]", "Class 3 | Range 0x00-0x00 | Byte '-' | Byte 'z'"},
        // An open range left at "]" keeps the high end 0.
        {"[a-\\E]", "Class 1 | Range 'a'-0x00"},
        // Members that a POSIX name produced do not start a range.
        {"[[:blank:]-z]", "Class 4 | Byte 0x20 | Byte 0x09 | Byte '-' | Byte 'z'"},
        // What follows the class is compiled as usual.
        {"x[ab]+y", "Byte 'x' | Class 2 | Byte 'a' | Byte 'b' | Greedy 1..inf | Byte 'y'"},
        {"[a]{2}", "Byte 'a' | Greedy 2..2"},
        {"[(][)]", "Byte '(' | Byte ')'"},
    };
    expectNodes(rows, std::size(rows));
}

TEST(RegExpClass, Utf8Members) {
    // "\xC3\xA9" decodes to 0x03 << 6 | 0x29 = 0xE9 and becomes a code point, while the lone byte
    // "\xE9" stays a byte and drops its class. The overlong pair "\xC0\xAF" gives two bytes, yet a
    // six-byte form is decoded: 4 << 24 = 0x4000000. Ranges hold plain numbers and do not tell
    // bytes from code points.
    const NodeCase rows[] = {
        // Decoded values of 0x80 and up are code points; a byte that is not
        // valid UTF-8 stays that byte.
        {"[\xC3\xA9]", "Class 1 | CodePoint U+00E9"},
        {"[\xE2\x82\xAC]", "Class 1 | CodePoint U+20AC"},
        {"[\xE9]", "Byte 0xe9"},
        {"[\xC3]", "Byte 0xc3"},
        {"[\xC0\xAF]", "Class 2 | Byte 0xc0 | Byte 0xaf"},
        {"[a\xF0\x9F\x98\x80z]", "Class 3 | Byte 'a' | CodePoint U+1F600 | Byte 'z'"},
        {"[\xC3\xA0-\xC3\xBF]", "Class 1 | Range 0xe0-0xff"},
        {"[a-\xE2\x82\xAC]", "Class 1 | Range 'a'-0x20ac"},
        {"[\xFC\x84\x80\x80\x80\x80]", "Class 1 | CodePoint U+4000000"},
        // Escaped and quoted bytes are not decoded.
        {"[\\\xC3\xA9]", "Class 2 | Byte 0xc3 | Byte 0xa9"},
        {"[\\Q\xC3\xA9\\E]", "Class 2 | Byte 0xc3 | Byte 0xa9"},
    };
    expectNodes(rows, std::size(rows));
}

// Inside a quotation "-" is a plain member, so "[\Qa-z\E]" has three. A range opened before the
// quotation is closed by its first byte only: "[a-\Qzy\E]" is the range a to z, then 'y'.
TEST(RegExpClass, Escapes) {
    // Octal takes up to three digits: "\1011" is 0101, which is 'A', then '1'. "\777" is 0x1ff,
    // cut to 0xff inside a class. "\8" has no octal digit, so it gives 0 and leaves the 8 as a
    // member. Control escapes use the upper-case letter and flip bit 0x40: 'a' gives 0x41 ^ 0x40 =
    // 1 and '?' gives 0x3F ^ 0x40 = 0x7F.
    const NodeCase rows[] = {
        {"[\\0\\07\\101\\1011]", "Class 5 | Byte 0x00 | Byte 0x07 | Byte 'A' | Byte 'A' | Byte '1'"},
        {"[\\777]", "Byte 0xff"},
        {"[\\8]", "Class 2 | Byte 0x00 | Byte '8'"},
        {"[\\a\\b\\e\\f\\n\\r\\t\\v]",
         "Class 8 | Byte 0x07 | Byte 0x08 | Byte 0x1b | Byte 0x0c | Byte 0x0a | Byte 0x0d | Byte 0x09 | Byte 0x0b"},
        {"[\\cA\\ca\\c?\\c[\\cz]", "Class 5 | Byte 0x01 | Byte 0x01 | Byte 0x7f | Byte 0x1b | Byte 0x1a"},
        {"[\\x41\\x\\x4g]", "Class 4 | Byte 'A' | Byte 0x00 | Byte 0x04 | Byte 'g'"},
        {"[\\x{41}]", "Class 1 | CodePoint U+0041"},
        {"[\\x{}]", "Class 1 | CodePoint U+0000"},
        {"[\\x{FFFFFFFF}]", "Class 1 | CodePoint U+FFFFFFFF"},
        {"[\\x{263A}-\\x{263B}]", "Class 1 | Range 0x263a-0x263b"},
        {"[\\]]", "Byte ']'"},
        {"[\\\\\\[\\-\\^\\X\\B]", "Class 6 | Byte '\\' | Byte '[' | Byte '-' | Byte '^' | Byte 'X' | Byte 'B'"},
        {"[a\\E]", "Byte 'a'"},
        {"[\\Qa-z\\E]", "Class 3 | Byte 'a' | Byte '-' | Byte 'z'"},
        {"[\\Q]\\\\E]", "Class 2 | Byte ']' | Byte '\\'"},
        {"[a-\\Qz\\E]", "Class 1 | Range 'a'-'z'"},
        {"[a-\\Qzy\\E]", "Class 2 | Range 'a'-'z' | Byte 'y'"},
        {"[a-\\Q\\Ez]", "Class 3 | Byte 'a' | Byte '-' | Byte 'z'"},
        {"[\\Qa\\E-z]", "Class 1 | Range 'a'-'z'"},
        {"[\\pL]", "Class 1 | Category 0x80"},
        {"[\\P{Lu}\\p{Latin}]", "Class 2 | Category 0x82 neg | Script 42"},
    };
    expectNodes(rows, std::size(rows));
}

TEST(RegExpClass, PosixNames) {
    // A "^" in the name negates each member on its own, so "[[:^alpha:]]" holds two members marked
    // neg and is not a negated class. "word" becomes a shorthand and loses its class as any lone
    // shorthand does. "[[:alpha]" has no ":]", so its first "]" closes the class and leaves seven
    // plain members.
    const NodeCase rows[] = {
        {"[[:alnum:]]", "Class 3 | Range 'a'-'z' | Range 'A'-'Z' | Range '0'-'9'"},
        {"[[:alpha:]]", "Class 2 | Range 'a'-'z' | Range 'A'-'Z'"},
        {"[[:^alpha:]]", "Class 2 | Range 'a'-'z' neg | Range 'A'-'Z' neg"},
        {"[[.alpha.]]", "Class 2 | Range 'a'-'z' | Range 'A'-'Z'"},
        {"[[=alpha=]]", "Class 2 | Range 'a'-'z' | Range 'A'-'Z'"},
        {"[[:ascii:]]", "Class 1 | Range 0x00-0x7f"},
        {"[[:blank:]]", "Class 2 | Byte 0x20 | Byte 0x09"},
        {"[[:^blank:]]", "Class 2 | Byte 0x20 neg | Byte 0x09 neg"},
        {"[[:cntrl:]]", "Class 1 | Range 0x00-0x1f"},
        {"[[:digit:]]", "Class 1 | Range '0'-'9'"},
        {"[[:graph:]]", "Class 1 | Range '!'-0xff"},
        {"[[:lower:]]", "Class 1 | Range 'a'-'z'"},
        {"[[:print:]]", "Class 1 | Range 0x20-0xff"},
        {"[[:punct:]]", "Class 4 | Range 0x20-'/' | Range ':'-'@' | Range '['-'`' | Range '{'-0xff"},
        {"[[:space:]]", "Class 2 | Range 0x09-0x0d | Byte 0x20"},
        {"[[:upper:]]", "Class 1 | Range 'A'-'Z'"},
        {"[[:word:]]", "Shorthand w"},
        {"[[:^word:]]", "Shorthand W"},
        {"[^[:word:]]", "Class^ 1 | Shorthand w"},
        {"[[:xdigit:]]", "Class 3 | Range 'a'-'f' | Range 'A'-'F' | Range '0'-'9'"},
        {"[[:digit:][:upper:]_]", "Class 3 | Range '0'-'9' | Range 'A'-'Z' | Byte '_'"},
        // Not a complete name bracket: "[" and the opener are plain members.
        {"[[:alpha]", "Class 7 | Byte '[' | Byte ':' | Byte 'a' | Byte 'l' | Byte 'p' | Byte 'h' | Byte 'a'"},
        {"[[:]", "Class 2 | Byte '[' | Byte ':'"},
        {"[[:^]", "Class 3 | Byte '[' | Byte ':' | Byte '^'"},
        {"[[:a:b]", "Class 5 | Byte '[' | Byte ':' | Byte 'a' | Byte ':' | Byte 'b'"},
        {"[!-[:a]", "Class 3 | Range '!'-'[' | Byte ':' | Byte 'a'"},
        {"[:a]", "Class 2 | Byte ':' | Byte 'a'"},
        {"[^:a:]", "Class^ 3 | Byte ':' | Byte 'a' | Byte ':'"},
        {"[a:b:]", "Class 4 | Byte 'a' | Byte ':' | Byte 'b' | Byte ':'"},
    };
    expectNodes(rows, std::size(rows));
}

// Classes compile to the same nodes whatever the options: extended mode does
// not reach inside, and case is left to the matcher.
TEST(RegExpClass, OptionsDoNotChangeClasses) {
    const NodeCase rows[] = {
        {"[ a#]", "Class 3 | Byte 0x20 | Byte 'a' | Byte '#'"},
        {"[a-z]", "Class 1 | Range 'a'-'z'"},
        {"[^K]", "Class^ 1 | Byte 'K'"},
        {"[\\Q \\E]", "Byte 0x20"},
    };
    // One table serves all three runs because these nodes show no option bits in the dump: "[ a#]"
    // keeps its blank and "#" under "x", and "[^K]" holds just 'K' under "i".
    expectNodes(rows, std::size(rows), nullptr);
    expectNodes(rows, std::size(rows), "x");
    expectNodes(rows, std::size(rows), "i");
}

// An escaped "^" as the only member is refused, though "[^\^]" compiles. "[\x5e]" fails too, as
// 0x5e is "^": the value counts, not its spelling.
TEST(RegExpClass, Errors) {
    // The offset of a reversed range depends on how its high end is written. "[z-a]" gives 3, the
    // high end itself; "[b-\x{61}]" gives 8, the closing brace; "[b-\141]" gives 6, the last
    // digit; "[b-\8]" gives 3, the backslash. Eight hex digits are the limit in braces, so
    // "[\x{123456789}]" fails at the ninth, offset 12.
    const ErrorCase rows[] = {
        // Unterminated: at the terminating zero.
        {"[", Cls, 1}, {"[a", Cls, 2}, {"[]", Cls, 2}, {"[^]", Cls, 3}, {"[a-", Cls, 3},
        {"[a\\Qb]", Cls, 6}, {"[\xE2\x82", Cls, 3}, {"x[[:alpha:]", Cls, 11},
        // Reversed ranges, at the offset each form gives.
        {"[z-a]", Cls, 3}, {"[a--]", Cls, 3}, {"[\xC3\xA9-a]", Cls, 4}, {"[\\x{100}-a]", Cls, 9},
        {"[b-\\x{61}]", Cls, 8}, {"[b-\\141]", Cls, 6}, {"[b-\\x61]", Cls, 6}, {"[b-\\x]", Cls, 4},
        {"[b-\\a]", Cls, 4}, {"[b-\\]]", Cls, 4}, {"[b-\\cA]", Cls, 4}, {"[b-\\8]", Cls, 3},
        {"[b-\\!]", Cls, 3}, {"[b-\\Qa\\E]", Cls, 5}, {"[b-[:a]", Cls, 3},
        // POSIX names misused.
        {"[[:foo:]]", Cls, 1}, {"[[::]]", Cls, 1}, {"[[:^:]]", Cls, 1}, {"[[.foo.]]", Cls, 1},
        {"[a[:foo:", Cls, 2}, {"[:alpha:]", Cls, 1}, {"[.a.]", Cls, 1}, {"[=a=", Cls, 1},
        {"ab[:x:]", Cls, 3},
        // Empty classes and the lone "^".
        {"[\\E]", Syn, 3}, {"[\\Q\\E]", Syn, 5}, {"[\\^]", Syn, 3}, {"[\\x5e]", Syn, 5},
        // Escapes.
        {"[\\", Esc, 1}, {"[\\c", Esc, 1}, {"[a\\", Esc, 2}, {"[\\x{41", Esc, 6}, {"[\\x{41]", Esc, 6},
        {"[\\x{g}]", Esc, 4}, {"[\\x{123456789}]", Esc, 12}, {"[\\p{Foo}]", Esc, 4}, {"[\\pA]", Esc, 3},
        {"[\\p", Esc, 3},
    };
    expectErrors(rows, std::size(rows));
}

// ---- Properties -------------------------------------------------------------------

TEST(RegExpProperty, CategoriesBlocksAndScripts) {
    // The number after Script is its pair count. The form without braces takes one letter, so
    // "\pLu}" is category L and the text "u}". Block names match by prefix: "In" alone picks the
    // first block, and "InCJK" the first whose name starts with CJK, at U+2E80. "Inherited" also
    // starts with "In" but is found as a script.
    const NodeCase rows[] = {
        {"\\pL", "Category 0x80"},
        {"\\pZ", "Category 0x200"},
        {"\\p{L}", "Category 0x80"},
        {"\\PL", "Category 0x80 neg"},
        {"\\p{^Lu}", "Category 0x82 neg"},
        {"\\P{Lu}", "Category 0x82 neg"},
        {"\\p{L&}", "Category 0x87"},
        {"\\p{Lo}", "Category 0x90"},
        {"\\p{Pc}", "Category 0x1020"},
        {"\\p{Cn}", "Category 0x2010"},
        {"\\p{Co}", "Category 0x2004"},
        {"\\p{C}", "Category 0x2000"},
        {"\\p{Any}", "CodeRange U+0000-U+10FFFF"},
        {"\\P{Any}", "CodeRange U+0000-U+10FFFF neg"},
        {"\\p{InBasicLatin}", "CodeRange U+0000-U+007F"},
        {"\\p{InBasic}", "CodeRange U+0000-U+007F"},
        {"\\p{In}", "CodeRange U+0000-U+007F"},
        {"\\p{InGreekandCoptic}", "CodeRange U+0370-U+03FF"},
        {"\\p{InCJK}", "CodeRange U+2E80-U+2EFF"},
        // A full block name selects that block, a shortened one the first
        // block it begins.
        {"\\p{InCJKUnifiedIdeographs}", "CodeRange U+4E00-U+9FFF"},
        {"\\p{InCJKUnified}", "CodeRange U+3400-U+4DBF"},
        {"\\p{InSupplementaryPrivateUseAreaB}", "CodeRange U+100000-U+10FFFF"},
        {"\\P{InBasicLatin}", "CodeRange U+0000-U+007F neg"},
        {"\\p{Inherited}", "Script 22"},
        {"\\p{Latin}", "Script 42"},
        {"\\p{Common}", "Script 530"},
        {"\\p{Coptic}", "Script 6"},
        {"\\p{Cherokee}", "Script 1"},
        {"\\P{Greek}", "Script 51 neg"},
        {"\\p{^Old_Italic}", "Script 2 neg"},
        // The property ends where its name does.
        {"\\pLu}", "Category 0x80 | Run \"u}\""},
        {"\\p{Lu}}", "Category 0x82 | Byte '}'"},
        {"\\p{Latin}x", "Script 42 | Byte 'x'"},
        {"\\p{Any}+", "CodeRange U+0000-U+10FFFF | Greedy 1..inf"},
        {"\\pL\\pL", "Category 0x80 | Category 0x80"},
    };
    expectNodes(rows, std::size(rows));
}

TEST(RegExpProperty, ScriptNodesPointAtTheirRanges) {
    // The first pair shows that the node points at the start of its table, and the last pair that
    // the count fits that table.
    const struct {
        const char* pattern;
        int32_t pairs;
        int32_t first[2];
        int32_t last[2];
    } rows[] = {
        {"\\p{Latin}", 42, {0x41, 0x5A}, {0xFF41, 0xFF5A}},
        {"\\p{Common}", 530, {0x00, 0x1F}, {0xE0020, 0xE007F}},
        {"\\p{Cherokee}", 1, {0x13A0, 0x13F4}, {0x13A0, 0x13F4}},
        {"[\\P{Han}]", 15, {0x2E80, 0x2E99}, {0x2F800, 0x2FA1D}},
    };
    for (const auto& row : rows) {
        const Compiled r = compile(row.pattern);
        ASSERT_EQ(r.status, StatusOk) << row.pattern;
        EXPECT_EQ(r.scriptPairs, row.pairs) << row.pattern;
        EXPECT_EQ(r.scriptFirst[0], row.first[0]) << row.pattern;
        EXPECT_EQ(r.scriptFirst[1], row.first[1]) << row.pattern;
        EXPECT_EQ(r.scriptLast[0], row.last[0]) << row.pattern;
        EXPECT_EQ(r.scriptLast[1], row.last[1]) << row.pattern;
    }
}

TEST(RegExpProperty, Errors) {
    // Text after a recognised name fails just behind that name: "\p{Lux}" at 5, the x, and
    // "\p{Anyx}" at 6. An unknown name fails at its first letter, offset 3. Names are
    // case-sensitive, and "^" after "\P" is refused rather than negating twice.
    const ErrorCase rows[] = {
        {"\\P{^Lu}", Esc, 3}, {"\\p{Lux}", Esc, 5}, {"\\p{Lu", Esc, 5}, {"\\p{L", Esc, 3},
        {"\\p{Co", Esc, 3}, {"\\pA", Esc, 2}, {"\\p", Esc, 2}, {"a\\P", Esc, 3}, {"\\p{", Esc, 3},
        {"\\p{}", Esc, 3}, {"\\p{^}", Esc, 4}, {"\\p{Foo}", Esc, 3}, {"\\p{latin}", Esc, 3},
        {"\\p{Latin", Esc, 3}, {"\\p{Anyx}", Esc, 6}, {"\\p{Any", Esc, 6}, {"\\p{InFoo}", Esc, 3},
        {"\\p{Old Italic}", Esc, 3}, {"x\\p{Lx}", Esc, 4},
    };
    expectErrors(rows, std::size(rows));
}

// Random classes and property names built from the pieces that matter: each
// compiles within its exact block and reads nothing past its end, or fails
// with a compile status at an offset inside the pattern.
TEST(RegExpClass, RandomClassesStayInBounds) {
    // Unfinished pieces such as "\x{", "[:" or a cut UTF-8 sequence can land right before the
    // terminating zero, where a scan that runs on leaves the readable page.
    const char* pieces[] = {"a", "z", "-", "^", "]", "[", ":", ".", "=", "\\", "\\d", "\\W", "\\p",
                            "\\pL", "\\p{Lu}", "\\P{^L}", "\\p{In", "\\p{Latin}", "}", "{", "\\Q",
                            "\\E", "\\x", "\\x{", "263A", "\\c", "\\0", "\\8", "[:alpha:]", "[:^word:]",
                            "[:", ":]", "\xC3\xA9", "\xE2\x82\xAC", "\xE2\x82", "\xFF", "\x80", "0", "+"};
    std::mt19937 rng(4242);
    for (int iter = 0; iter < 20000; ++iter) {
        std::string p = (rng() & 3) ? "[" : "[^";
        const int n = static_cast<int>(rng() % 8);
        for (int i = 0; i < n; ++i) p += pieces[rng() % std::size(pieces)];
        if (rng() & 1) p += "]";
        if (rng() & 1) p += pieces[rng() % std::size(pieces)];
        const Compiled r = compile(p);
        // Nothing more to check: compile() has already walked the nodes inside the exact-size
        // block.
        if (r.status == StatusOk) continue;
        // A "]" piece can close the class early, and what follows is then ordinary pattern text,
        // where a doubled "+" is a quantifier error and "\8" can be a reference error.
        ASSERT_TRUE(r.status == Cls || r.status == Esc || r.status == Syn ||
                    r.status == StatusRegExpBadQuantifier || r.status == StatusRegExpBadReference)
            << p << " " << r.status;
        ASSERT_GE(r.offset, 0) << p;
        ASSERT_LE(r.offset, static_cast<int32_t>(p.size())) << p;
        // Running out of node room shows as a syntax error at the end.
        ASSERT_FALSE(r.status == Syn && r.offset == static_cast<int32_t>(p.size())) << p;
    }
}

}  // namespace
