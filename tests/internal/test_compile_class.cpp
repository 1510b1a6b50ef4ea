// The class and property parsers driven directly: the nodes they append,
// where they stop, and their errors. Every pattern sits flush against an
// inaccessible page, so a read past its terminating zero faults.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "guarded.h"
#include "regexp/compiler.h"
#include "regexp/state.h"
#include "regexp/unicode_lookup.h"

namespace {

using namespace nemch;

// Quotes printable ASCII and writes anything else as hex, so 'A' stays readable while 0x09 and
// 0x20AC come out as numbers. The space counts as printable and gives ' '. The expected strings in
// the tables depend on this exact form.
std::string charText(int32_t v) {
    char buf[24];
    // The apostrophe is left out because it would print as three quotes in a row; it comes out as
    // 0x27. The cast to char is reached only for values from 0x20 to 0x7E, so it loses nothing.
    if (v >= 0x20 && v < 0x7F && v != '\'') snprintf(buf, sizeof buf, "'%c'", static_cast<char>(v));
    else snprintf(buf, sizeof buf, "0x%02X", static_cast<uint32_t>(v));
    return buf;
}

// Turns one node into the text the tables compare. The meaning of a, b and c depends on op, and
// the negation flag moves with it: it is a for a class, b for a category or script, and c for a
// byte, range, code point or code range. A change to a node's layout has to be followed here, or
// the tables compare the wrong field.
std::string nodeText(const Node& n) {
    char buf[64];
    std::string s;
    const char* neg = "";
    switch (n.op) {
    // The class node is a header: b counts the member nodes that follow it and does not count the
    // header itself.
    case NodeClass:
        snprintf(buf, sizeof buf, "Class%s n=%d", n.a ? " not" : "", n.b);
        return buf;
    case NodeByte:
        return "Byte " + charText(n.a) + (n.c ? " neg" : "");
    case NodeRange:
        return "Range " + charText(n.a) + ".." + charText(n.b) + (n.c ? " neg" : "");
    // The unsigned cast matters for values past the int32_t range: \x{FFFFFFFF} is stored as a
    // negative a and must still print as U+FFFFFFFF. At least four digits are printed, so 0x41
    // gives U+0041.
    case NodeCodePoint:
        snprintf(buf, sizeof buf, "CodePoint U+%04X%s", static_cast<uint32_t>(n.a), n.c ? " neg" : "");
        return buf;
    // The field a holds the escape letter itself. Negation is carried by the letter's case, so
    // [:^word:] shows up as W and needs no "neg" suffix.
    case NodeShorthand:
        return std::string("Shorthand ") + static_cast<char>(n.a);
    case NodeCategory:
        snprintf(buf, sizeof buf, "Category 0x%X%s", static_cast<uint32_t>(n.a), n.b ? " neg" : "");
        return buf;
    case NodeCodeRange:
        snprintf(buf, sizeof buf, "CodeRange 0x%X..0x%X%s", static_cast<uint32_t>(n.a),
                 static_cast<uint32_t>(n.b), n.c ? " neg" : "");
        return buf;
    // A script node points to an array of ranges instead of holding its bounds. Only the first low
    // and high values are printed, together with c as n, which keeps rows short for a script such
    // as Common with n=530. A null pointer prints as 0x0..0x0 instead of being read.
    case NodeScript:
        neg = n.b ? " neg" : "";
        snprintf(buf, sizeof buf, "Script a=%d n=%u 0x%X..0x%X%s", n.a, n.c,
                 n.ranges ? static_cast<uint32_t>(n.ranges[0]) : 0u,
                 n.ranges ? static_cast<uint32_t>(n.ranges[1]) : 0u, neg);
        return buf;
    // A node kind the tables do not expect still gets a text, so it appears as a readable mismatch
    // in the failed comparison.
    default:
        snprintf(buf, sizeof buf, "op 0x%X", n.op);
        return buf;
    }
}

// What one parser run produced. On failure nodes stays empty, since nodes appended before the
// error are not part of the result.
struct Result {
    Status status;
    int32_t offset;   // error offset, or the position reached on success
    std::string nodes;
};

// Runs the class parser (pattern starting with "[") or the property parser
// (pattern starting with "\p" or "\P") over a guarded copy of the pattern.
Result parse(const std::string& pattern) {
    const size_t len = pattern.size();
    // The length is len + 1 so that the terminating zero is part of the copy: the parser may read
    // it to notice the end, but the byte after it lies in the guard page.
    testsupport::GuardedCopy text(pattern.c_str(), len + 1, testsupport::Flush::After);
    // One node per pattern byte plus one spare. The longest expansions in the tables fit:
    // "[[:alpha]" has 9 bytes, so the capacity is 10, and it yields a header and 7 members. The
    // node buffer is flush against a guard page too, so a write past the capacity faults even if
    // the overflow flag is not set.
    const int32_t capacity = static_cast<int32_t>(len) + 1;
    testsupport::GuardedBuffer nodes(sizeof(Node) * static_cast<size_t>(capacity), testsupport::Flush::After);
    auto c = std::make_unique<Compiler>();
    *c = Compiler{};
    c->pattern = text.data();
    c->length = static_cast<int32_t>(len);
    c->nodes = reinterpret_cast<Node*>(nodes.data());
    c->nodeCapacity = capacity;
    c->groupCount = 1;
    c->literalCandidate = -1;
    // Has to start at -1, because the check after parsing takes -1 to mean that no class node was
    // kept.
    c->lastClassEnd = -1;
    // An error path that forgets to record its offset leaves -1 here. The error tables expect no
    // negative offset and the random test demands at least 0, so both notice it.
    c->errorOffset = -1;
    Status s;
    if (pattern[0] == '[') {
        s = compileClass(*c);
    } else {
        // The property parser is entered with the backslash already consumed, at the p or P. The
        // letter's case is passed as the negation argument; a "^" inside the braces is left for
        // the parser to find.
        c->pos = 1;
        s = compileProperty(*c, pattern[1] == 'P');
    }
    // EXPECT is used throughout this function because the ASSERT macros return without a value,
    // which does not compile in a function returning Result.
    EXPECT_FALSE(c->overflow) << pattern;
    EXPECT_LE(c->nodeCount, capacity) << pattern;
    Result r{s, s == StatusOk ? c->pos : c->errorOffset, ""};
    // Returning here also skips the class checks below, which hold only for a finished class.
    if (s != StatusOk) return r;
    for (int32_t i = 0; i < c->nodeCount; ++i) {
        if (i) r.nodes += " | ";
        r.nodes += nodeText(c->nodes[i]);
    }
    // A class that kept its NodeClass is recorded for the quantifier rules.
    if (c->nodeCount > 0 && c->nodes[0].op == NodeClass) {
        // The class is all that was compiled, so its end is the node count. For "[a-c-e]" there
        // are a header and three members: nodeCount and lastClassEnd are 4, and b is 3.
        EXPECT_EQ(c->lastClassEnd, c->nodeCount) << pattern;
        EXPECT_EQ(c->nodes[0].b, c->nodeCount - 1) << pattern;
    } else {
        // Covers properties and also classes reduced to their single member, such as "[a]", which
        // becomes a plain byte node.
        EXPECT_EQ(c->lastClassEnd, -1) << pattern;
    }
    return r;
}

// A pattern that must compile, with its node texts joined by " | ". The pattern is a
// zero-terminated string, so a zero byte can be tested only through an escape such as \0.
struct Ok {
    const char* pattern;
    const char* nodes;
};

// Runs all rows even when one fails, and names the pattern in each message.
void expectNodes(const Ok* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Result r = parse(rows[i].pattern);
        EXPECT_EQ(r.status, StatusOk) << rows[i].pattern << " (offset " << r.offset << ")";
        EXPECT_EQ(r.nodes, rows[i].nodes) << rows[i].pattern;
        // The parser must have consumed the entire pattern. Patterns with text left over belong in
        // StopsAfterTheProperty, which gives its own end positions.
        EXPECT_EQ(r.offset, static_cast<int32_t>(std::strlen(rows[i].pattern))) << rows[i].pattern;
    }
}

// A pattern that must be rejected. The offset counts bytes from the start of the pattern, with the
// opening "[" or backslash at 0.
struct Err {
    const char* pattern;
    Status status;
    int32_t offset;
};

void expectErrors(const Err* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Result r = parse(rows[i].pattern);
        EXPECT_EQ(r.status, rows[i].status) << rows[i].pattern;
        EXPECT_EQ(r.offset, rows[i].offset) << rows[i].pattern;
    }
}

// Pins when "]" and "-" are plain members: "]" directly after "[" or "[^", and "-" first, last, or
// after a finished range. In "[a-c-e]" the range a..c is closed, so the next "-" cannot extend it
// and e stands alone. A lone byte or shorthand replaces the class node unless the class is
// negated, while a lone range keeps it, even "[a-a]".
TEST(CompileClass, OpeningAndRanges) {
    const Ok rows[] = {
        {"[]a]", "Class n=2 | Byte ']' | Byte 'a'"},
        {"[^]a]", "Class not n=2 | Byte ']' | Byte 'a'"},
        {"[^-a]", "Class not n=2 | Byte '-' | Byte 'a'"},
        {"[a-]", "Class n=2 | Byte 'a' | Byte '-'"},
        {"[-a]", "Class n=2 | Byte '-' | Byte 'a'"},
        {"[a-c-e]", "Class n=3 | Range 'a'..'c' | Byte '-' | Byte 'e'"},
        {"[--a]", "Class n=1 | Range '-'..'a'"},
        {"[]-a]", "Class n=1 | Range ']'..'a'"},
        {"[!--]", "Class n=1 | Range '!'..'-'"},
        {"[a-a]", "Class n=1 | Range 'a'..'a'"},
        {"[a]", "Byte 'a'"},
        {"[-]", "Byte '-'"},
        {"[^a]", "Class not n=1 | Byte 'a'"},
        {"[^\\^]", "Class not n=1 | Byte '^'"},
        {"[\\d]", "Shorthand d"},
        {"[\\w-]", "Class n=2 | Shorthand w | Byte '-'"},
        {"[\\w-a]", "Class n=3 | Shorthand w | Byte '-' | Byte 'a'"},
        {"[\\s\\S]", "Class n=2 | Shorthand s | Shorthand S"},
        // An open range before a shorthand, property or POSIX name is undone.
        {"[a-\\d]", "Class n=3 | Byte 'a' | Byte '-' | Shorthand d"},
        {"[a-[:digit:]]", "Class n=3 | Byte 'a' | Byte '-' | Range '0'..'9'"},
        {"[a-\\pL]", "Class n=3 | Byte 'a' | Byte '-' | Category 0x80"},
        {"[\xE2\x82\xAC-\\d]", "Class n=3 | CodePoint U+20AC | Byte '-' | Shorthand d"},
        {"[\\x{100}-\\Q\\E]", "Class n=2 | CodePoint U+0100 | Byte '-'"},
        // A range closed with a high end of 0 is closed.
        {"[\\0-\\0-z]", "Class n=3 | Range 0x00..0x00 | Byte '-' | Byte 'z'"},
        // An open range left at "]" has the high end 0.
        {"[a-\\E]", "Class n=1 | Range 'a'..0x00"},
        // Members a POSIX name produced do not start a range.
        {"[[:blank:]-z]", "Class n=4 | Byte ' ' | Byte 0x09 | Byte '-' | Byte 'z'"},
    };
    expectNodes(rows, std::size(rows));
}

// Well-formed sequences become one value: E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC. A
// truncated sequence or the overlong C0 AF falls back to separate bytes. The old six-byte form is
// still decoded, so FC 84 80 80 80 80 gives 4 << 24 = 0x4000000.
TEST(CompileClass, Utf8Members) {
    const Ok rows[] = {
        // Decoded values from 0x80 up are code points; a raw byte stays a byte.
        {"[\xC3\xA9]", "Class n=1 | CodePoint U+00E9"},
        {"[\xE2\x82\xAC]", "Class n=1 | CodePoint U+20AC"},
        {"[\xE9]", "Byte 0xE9"},
        {"[\xC3]", "Byte 0xC3"},
        {"[\xC0\xAF]", "Class n=2 | Byte 0xC0 | Byte 0xAF"},
        {"[a\xF0\x9F\x98\x80z]", "Class n=3 | Byte 'a' | CodePoint U+1F600 | Byte 'z'"},
        {"[\xC3\xA0-\xC3\xBF]", "Class n=1 | Range 0xE0..0xFF"},
        {"[a-\xE2\x82\xAC]", "Class n=1 | Range 'a'..0x20AC"},
        {"[\xFC\x84\x80\x80\x80\x80]", "Class n=1 | CodePoint U+4000000"},
        // Escaped bytes are not decoded.
        {"[\\\xC3\xA9]", "Class n=2 | Byte 0xC3 | Byte 0xA9"},
        {"[\\Q\xC3\xA9\\E]", "Class n=2 | Byte 0xC3 | Byte 0xA9"},
    };
    expectNodes(rows, std::size(rows));
}

// Octal escapes take up to three digits and keep the low eight bits: \1011 is \101 followed by
// "1", and \777 is 511, stored as 0xFF. \8 has no octal digit, so it gives 0 and leaves the 8 as a
// member. \c upper-cases a letter and flips bit 0x40, so \c? is 0x3F ^ 0x40 = 0x7F. \x41 yields a
// byte node but \x{41} a code point node, which also keeps its class header.
TEST(CompileClass, Escapes) {
    const Ok rows[] = {
        {"[\\0\\07\\101\\1011]", "Class n=5 | Byte 0x00 | Byte 0x07 | Byte 'A' | Byte 'A' | Byte '1'"},
        {"[\\777]", "Byte 0xFF"},
        {"[\\8]", "Class n=2 | Byte 0x00 | Byte '8'"},
        {"[\\a\\b\\e\\f\\n\\r\\t\\v]",
         "Class n=8 | Byte 0x07 | Byte 0x08 | Byte 0x1B | Byte 0x0C | Byte 0x0A | Byte 0x0D | Byte 0x09 | Byte 0x0B"},
        {"[\\cA\\ca\\c?\\c[\\cz]", "Class n=5 | Byte 0x01 | Byte 0x01 | Byte 0x7F | Byte 0x1B | Byte 0x1A"},
        {"[\\x41\\x\\x4g]", "Class n=4 | Byte 'A' | Byte 0x00 | Byte 0x04 | Byte 'g'"},
        {"[\\x{41}]", "Class n=1 | CodePoint U+0041"},
        {"[\\x{}]", "Class n=1 | CodePoint U+0000"},
        {"[\\x{FFFFFFFF}]", "Class n=1 | CodePoint U+FFFFFFFF"},
        {"[\\x{263A}-\\x{263B}]", "Class n=1 | Range 0x263A..0x263B"},
        {"[\\]]", "Byte ']'"},
        {"[\\\\\\[\\-\\^\\X\\B]", "Class n=6 | Byte '\\' | Byte '[' | Byte '-' | Byte '^' | Byte 'X' | Byte 'B'"},
        {"[a\\E]", "Byte 'a'"},
        {"[\\Qa-z\\E]", "Class n=3 | Byte 'a' | Byte '-' | Byte 'z'"},
        {"[\\Q]\\\\E]", "Class n=2 | Byte ']' | Byte '\\'"},
        {"[a-\\Qz\\E]", "Class n=1 | Range 'a'..'z'"},
        {"[a-\\Qzy\\E]", "Class n=2 | Range 'a'..'z' | Byte 'y'"},
        {"[a-\\Q\\Ez]", "Class n=3 | Byte 'a' | Byte '-' | Byte 'z'"},
        {"[\\Qa\\E-z]", "Class n=1 | Range 'a'..'z'"},
        {"[\\pL]", "Class n=1 | Category 0x80"},
        {"[\\P{Lu}\\p{Latin}]", "Class n=2 | Category 0x82 neg | Script a=1 n=42 0x41..0x5A"},
    };
    expectNodes(rows, std::size(rows));
}

// A name expands in place into ordinary members, and "^" marks each of them negated instead of
// negating the class. The word name becomes a shorthand, so "[[:word:]]" collapses to a single
// node as "[\w]" would. Without its closing pair the bracket is plain text: in "[!-[:a]" the "["
// even serves as the high end of a range.
TEST(CompileClass, PosixNames) {
    const Ok rows[] = {
        {"[[:alnum:]]", "Class n=3 | Range 'a'..'z' | Range 'A'..'Z' | Range '0'..'9'"},
        {"[[:alpha:]]", "Class n=2 | Range 'a'..'z' | Range 'A'..'Z'"},
        {"[[:^alpha:]]", "Class n=2 | Range 'a'..'z' neg | Range 'A'..'Z' neg"},
        {"[[.alpha.]]", "Class n=2 | Range 'a'..'z' | Range 'A'..'Z'"},
        {"[[=alpha=]]", "Class n=2 | Range 'a'..'z' | Range 'A'..'Z'"},
        {"[[:ascii:]]", "Class n=1 | Range 0x00..0x7F"},
        {"[[:blank:]]", "Class n=2 | Byte ' ' | Byte 0x09"},
        {"[[:^blank:]]", "Class n=2 | Byte ' ' neg | Byte 0x09 neg"},
        {"[[:cntrl:]]", "Class n=1 | Range 0x00..0x1F"},
        {"[[:digit:]]", "Class n=1 | Range '0'..'9'"},
        {"[[:graph:]]", "Class n=1 | Range '!'..0xFF"},
        {"[[:lower:]]", "Class n=1 | Range 'a'..'z'"},
        {"[[:print:]]", "Class n=1 | Range ' '..0xFF"},
        {"[[:punct:]]", "Class n=4 | Range ' '..'/' | Range ':'..'@' | Range '['..'`' | Range '{'..0xFF"},
        {"[[:space:]]", "Class n=2 | Range 0x09..0x0D | Byte ' '"},
        {"[[:upper:]]", "Class n=1 | Range 'A'..'Z'"},
        {"[[:word:]]", "Shorthand w"},
        {"[[:^word:]]", "Shorthand W"},
        {"[^[:word:]]", "Class not n=1 | Shorthand w"},
        {"[[:xdigit:]]", "Class n=3 | Range 'a'..'f' | Range 'A'..'F' | Range '0'..'9'"},
        {"[[:digit:][:upper:]_]", "Class n=3 | Range '0'..'9' | Range 'A'..'Z' | Byte '_'"},
        // Not a complete name bracket: "[" and the opener are plain members.
        {"[[:alpha]", "Class n=7 | Byte '[' | Byte ':' | Byte 'a' | Byte 'l' | Byte 'p' | Byte 'h' | Byte 'a'"},
        {"[[:]", "Class n=2 | Byte '[' | Byte ':'"},
        {"[[:^]", "Class n=3 | Byte '[' | Byte ':' | Byte '^'"},
        {"[[:a:b]", "Class n=5 | Byte '[' | Byte ':' | Byte 'a' | Byte ':' | Byte 'b'"},
        {"[!-[:a]", "Class n=3 | Range '!'..'[' | Byte ':' | Byte 'a'"},
        {"[:a]", "Class n=2 | Byte ':' | Byte 'a'"},
        {"[^:a:]", "Class not n=3 | Byte ':' | Byte 'a' | Byte ':'"},
        {"[a:b:]", "Class n=4 | Byte 'a' | Byte ':' | Byte 'b' | Byte ':'"},
    };
    expectNodes(rows, std::size(rows));
}

// An unterminated class is reported at the terminating zero, so its offset equals the pattern
// length; in "[a\Qb]" the "]" is quoted and closes nothing. For a reversed range the offset
// depends on how the high end was written: the last digit for \x61 and \141, the closing brace for
// \x{61}, the backslash for \8. "[\^]" fails as a lone "^", although "[^\^]" above is accepted.
TEST(CompileClass, Errors) {
    const Err rows[] = {
        // Unterminated.
        {"[", StatusRegExpBadClass, 1},
        {"[a", StatusRegExpBadClass, 2},
        {"[]", StatusRegExpBadClass, 2},
        {"[^]", StatusRegExpBadClass, 3},
        {"[a-", StatusRegExpBadClass, 3},
        {"[a\\Qb]", StatusRegExpBadClass, 6},
        {"[\xE2\x82", StatusRegExpBadClass, 3},
        // Reversed ranges, at the offset each form gives.
        {"[z-a]", StatusRegExpBadClass, 3},
        {"[a--]", StatusRegExpBadClass, 3},
        {"[\xC3\xA9-a]", StatusRegExpBadClass, 4},
        {"[\\x{100}-a]", StatusRegExpBadClass, 9},
        {"[b-\\x{61}]", StatusRegExpBadClass, 8},
        {"[b-\\141]", StatusRegExpBadClass, 6},
        {"[b-\\x61]", StatusRegExpBadClass, 6},
        {"[b-\\x]", StatusRegExpBadClass, 4},
        {"[b-\\a]", StatusRegExpBadClass, 4},
        {"[b-\\]]", StatusRegExpBadClass, 4},
        {"[b-\\cA]", StatusRegExpBadClass, 4},
        {"[b-\\8]", StatusRegExpBadClass, 3},
        {"[b-\\!]", StatusRegExpBadClass, 3},
        {"[b-\\Qa\\E]", StatusRegExpBadClass, 5},
        {"[b-[:a]", StatusRegExpBadClass, 3},
        // POSIX names misused.
        {"[[:foo:]]", StatusRegExpBadClass, 1},
        {"[[::]]", StatusRegExpBadClass, 1},
        {"[[:^:]]", StatusRegExpBadClass, 1},
        {"[[.foo.]]", StatusRegExpBadClass, 1},
        {"[a[:foo:", StatusRegExpBadClass, 2},
        {"[:alpha:]", StatusRegExpBadClass, 1},
        {"[.a.]", StatusRegExpBadClass, 1},
        {"[=a=", StatusRegExpBadClass, 1},
        // Empty classes and the lone "^".
        {"[\\E]", StatusRegExpBadSyntax, 3},
        {"[\\Q\\E]", StatusRegExpBadSyntax, 5},
        {"[\\^]", StatusRegExpBadSyntax, 3},
        {"[\\x5e]", StatusRegExpBadSyntax, 5},
        // Escapes.
        {"[\\", StatusRegExpBadEscape, 1},
        {"[\\c", StatusRegExpBadEscape, 1},
        {"[a\\", StatusRegExpBadEscape, 2},
        {"[\\x{41", StatusRegExpBadEscape, 6},
        {"[\\x{41]", StatusRegExpBadEscape, 6},
        {"[\\x{g}]", StatusRegExpBadEscape, 4},
        {"[\\x{123456789}]", StatusRegExpBadEscape, 12},
        {"[\\p{Foo}]", StatusRegExpBadEscape, 4},
        {"[\\pA]", StatusRegExpBadEscape, 3},
        {"[\\p", StatusRegExpBadEscape, 3},
    };
    expectErrors(rows, std::size(rows));
}

// Block names may be shortened: "In", and even "I", give the Basic Latin block, and "InCJKUnified"
// gives 0x3400..0x4DBF. The full "InCJKUnifiedIdeographs" gives 0x4E00..0x9FFF instead, so an
// exact name must win over a longer one that starts with it. "Inherited" also begins with "In" but
// has to resolve to a script.
TEST(CompileProperty, Names) {
    const Ok rows[] = {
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
        {"\\p{Any}", "CodeRange 0x0..0x10FFFF"},
        {"\\P{Any}", "CodeRange 0x0..0x10FFFF neg"},
        {"\\p{InBasicLatin}", "CodeRange 0x0..0x7F"},
        {"\\p{InBasic}", "CodeRange 0x0..0x7F"},
        {"\\p{In}", "CodeRange 0x0..0x7F"},
        {"\\p{I}", "CodeRange 0x0..0x7F"},
        {"\\p{InGreekandCoptic}", "CodeRange 0x370..0x3FF"},
        {"\\p{InCJK}", "CodeRange 0x2E80..0x2EFF"},
        {"\\p{InCJKUnifiedIdeographs}", "CodeRange 0x4E00..0x9FFF"},
        {"\\p{InCJKUnified}", "CodeRange 0x3400..0x4DBF"},
        {"\\p{InSupplementaryPrivateUseAreaB}", "CodeRange 0x100000..0x10FFFF"},
        {"\\P{InBasicLatin}", "CodeRange 0x0..0x7F neg"},
        {"\\p{Inherited}", "Script a=1 n=22 0x300..0x36F"},
        {"\\p{Latin}", "Script a=1 n=42 0x41..0x5A"},
        {"\\p{Common}", "Script a=1 n=530 0x0..0x1F"},
        {"\\p{Coptic}", "Script a=1 n=6 0x3E2..0x3EF"},
        {"\\p{Cherokee}", "Script a=1 n=1 0x13A0..0x13F4"},
        {"\\P{Greek}", "Script a=1 n=51 0x370..0x373 neg"},
        {"\\p{^Old_Italic}", "Script a=1 n=2 0x10300..0x1031E neg"},
    };
    expectNodes(rows, std::size(rows));
}

// Text behind the property belongs to the caller and must not be consumed. Without braces just one
// letter is taken, so "\pLu}" ends at 3 and leaves "u}".
TEST(CompileProperty, StopsAfterTheProperty) {
    const struct { const char* pattern; int32_t end; } rows[] = {
        {"\\pLu}", 3}, {"\\p{Lu}}", 6}, {"\\p{Latin}x", 9}, {"\\p{InBasic}{", 11}, {"\\p{Any}]", 7},
    };
    for (const auto& row : rows) {
        const Result r = parse(row.pattern);
        // After a failure the offset would be an error position, so comparing it with the expected
        // end would mean nothing; the test stops instead.
        ASSERT_EQ(r.status, StatusOk) << row.pattern;
        EXPECT_EQ(r.offset, row.end) << row.pattern;
    }
}

// An unknown name is reported where the name starts, which is 3 after "\p{" and 4 when a "^" comes
// first. Extra characters after a complete category or Any are reported at the first of them: the
// x of "\p{Lux}" is at 5. Names are case-sensitive, and a space does not stand for the underscore.
// Negating twice, as in "\P{^Lu}", is rejected.
TEST(CompileProperty, Errors) {
    const Err rows[] = {
        {"\\P{^Lu}", StatusRegExpBadEscape, 3},
        {"\\p{Lux}", StatusRegExpBadEscape, 5},
        {"\\p{Lu", StatusRegExpBadEscape, 5},
        {"\\p{L", StatusRegExpBadEscape, 3},
        {"\\p{Co", StatusRegExpBadEscape, 3},
        {"\\pA", StatusRegExpBadEscape, 2},
        {"\\p", StatusRegExpBadEscape, 2},
        {"\\p{", StatusRegExpBadEscape, 3},
        {"\\p{}", StatusRegExpBadEscape, 3},
        {"\\p{^}", StatusRegExpBadEscape, 4},
        {"\\p{Foo}", StatusRegExpBadEscape, 3},
        {"\\p{latin}", StatusRegExpBadEscape, 3},
        {"\\p{Latin", StatusRegExpBadEscape, 3},
        {"\\p{Anyx}", StatusRegExpBadEscape, 6},
        {"\\p{Any", StatusRegExpBadEscape, 6},
        {"\\p{InFoo}", StatusRegExpBadEscape, 3},
        {"\\p{Old Italic}", StatusRegExpBadEscape, 3},
    };
    expectErrors(rows, std::size(rows));
}

// Random classes built from the pieces that matter: every run stays within
// the pattern and within one node per pattern byte, and the members form a
// well-shaped class.
TEST(CompileClass, RandomClassesStayInBounds) {
    // Many pieces are deliberately incomplete, so that neighbours can finish or break them:
    // "\p{In" followed by "}" is a valid property, and "\xE2\x82" followed by "\x80" a whole UTF-8
    // sequence.
    const char* pieces[] = {"a", "z", "-", "^", "]", "[", ":", ".", "=", "\\", "\\d", "\\W", "\\p",
                            "\\pL", "\\p{Lu}", "\\P{^L}", "\\p{In", "\\p{Latin}", "}", "{", "\\Q",
                            "\\E", "\\x", "\\x{", "263A", "\\c", "\\0", "\\8", "[:alpha:]", "[:^word:]",
                            "[:", ":]", "\xC3\xA9", "\xE2\x82\xAC", "\xE2\x82", "\xFF", "\x80", "0"};
    // The fixed seed gives the same patterns on each run, so a failure can be repeated.
    std::mt19937 rng(4242);
    for (int iter = 0; iter < 30000; ++iter) {
        std::string p = (rng() & 3) ? "[" : "[^";
        // Between 0 and 7 pieces; with none, the pattern is a bare opening, with or without its
        // "]".
        const int n = static_cast<int>(rng() % 8);
        for (int i = 0; i < n; ++i) p += pieces[rng() % std::size(pieces)];
        if (rng() & 1) p += "]";
        // The bounds are checked inside parse, by the guard pages, the overflow flag and the
        // header's member count. The assertions below add the checks on status and offset.
        const Result r = parse(p);
        if (r.status == StatusOk) {
            ASSERT_LE(r.offset, static_cast<int32_t>(p.size())) << p;
            // Success means the parser stopped just past a closing bracket. That may come before
            // the end of the pattern, since a "]" piece can close the class early.
            ASSERT_EQ(p[static_cast<size_t>(r.offset) - 1], ']') << p;
        } else {
            // Malformed input may yield only these three statuses; any other would mean that an
            // internal condition leaked out of the parser.
            ASSERT_TRUE(r.status == StatusRegExpBadClass || r.status == StatusRegExpBadEscape ||
                        r.status == StatusRegExpBadSyntax)
                << p;
            ASSERT_GE(r.offset, 0) << p;
            // Equality is allowed because an error at the terminating zero has the pattern length
            // as its offset, such as 2 for "[a".
            ASSERT_LE(r.offset, static_cast<int32_t>(p.size())) << p;
        }
    }
}

}  // namespace
