// The regular-expression search never reads outside the subject: every
// slice of a set of short subjects (so that UTF-8 sequences are cut at both
// ends) is placed flush against an inaccessible page on either side, and the
// search must not fault and must give the same result in both places, whose
// other neighbours are bytes that would change the result if they were read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "guarded.h"
#include "nemch.h"
#include "regexp_run.h"

using testsupport::CompiledPattern;
using testsupport::escaped;
using testsupport::Flush;
using testsupport::GuardedBuffer;

namespace {

struct Pattern {
    const char* text;
    const char* options;
};

// Constructs that look behind the current position, at its neighbours, at
// the end of the subject or at earlier text, read whole characters, or
// repeat.
const Pattern kPatterns[] = {
    {"(?<=ab)c", ""},          {"(?<!b)a", ""},           {"(?<=\xc3\xa9)", ""},     {"(?<=\\x{e9})x", ""},
    {"(?<=.)", "g"},           {"(?<=..)b", ""},          {"(?<!\\w)\\w", ""},       {"\\b", "g"},
    {"\\B", ""},               {"\\ba\\b", ""},           {"$", ""},                 {"a$", ""},
    {"$", "m"},                {"^", "mg"},               {"\\Z", ""},               {"\\z", ""},
    {"\\A.", ""},              {"(a|b)\\1", ""},          {"(\\w+)\\1", ""},         {"(a)\\1+", "i"},
    {"(.)\\1*?", ""},          {"(\xc3\xa9)\\1", "i"},    {".", "g"},                {".+", ""},
    {".*?$", ""},              {"\\X", "g"},              {"\\X+$", ""},             {"\\p{L}", ""},
    {"\\P{L}+", ""},           {"\\p{Greek}+", ""},       {"\\x{e9}", "i"},          {"\\x{20ac}+", ""},
    {"[\\x{80}-\\x{10ffff}]+", ""}, {"[^a]", "g"},        {"[^\\x{e9}]+", ""},       {"[[:alpha:]]+", ""},
    {"[a-z\\d]{2,}", ""},      {"[\xce\xb1-\xce\xb3]", ""}, {"\\xc3", ""},           {"\xc3\xa9", ""},
    {"\xe2\x82\xac", ""},      {"a*?b", ""},              {"a{2,3}", ""},            {"(?:ab)+", ""},
    {"(a|bc)*?d", ""},         {"(?>a+)b", ""},           {"(?=ab)", ""},            {"(?!a).", ""},
    {"a(?=\\z)", ""},          {"\\w+\\b", ""},           {".*", "s"},               {"\\C", ""},
    {"\\C{3}", ""},            {"cat|dog", ""},           {"ab", "i"},               {"b+$", ""},
    {"\\d+", ""},              {"(a)?(?(1)b|c)", ""},     {"", "g"},                 {"x*", "g"},
    {"a*?", "g"},              {"(a)|b", "g"},            {"\\s+", ""},              {"(?(?=a)ab|c)", ""},
};

const char* const kSubjects[] = {
    "abc",
    "ab ab",
    "aab\n",
    "\xc3\xa9x\xc3\xa9",            // two-byte characters
    "a\xe2\x82\xac",                // a three-byte character
    "\xf0\x9f\x98\x80!",            // a four-byte character
    "\xf8\x88\x80\x80\x80z",        // a five-byte sequence
    "\xfc\x84\x80\x80\x80\x80",     // a six-byte sequence
    "e\xcc\x81\xcc\x81",            // a base and two combining marks
    "\xc0\xaf/",                    // an overlong form
    "\xff\xfe\x80",                 // bytes that start no sequence
    "cat dog",
    "\xce\xb1\xce\xb2",             // Greek letters
    "1 2_3",
};

// Bytes next to the subject that would change results if they were read.
const uint8_t kFills[] = {'a', '\n', 0x80, 0xa9, 'b', 0xcc};

TEST(RegExpGuard, SearchesStayInsideTheSubject) {
    constexpr size_t kRoom = 4096;
    GuardedBuffer before(kRoom, Flush::Before);
    GuardedBuffer after(kRoom, Flush::After);
    CompiledPattern pattern;
    size_t fill = 0;
    int failures = 0;
    for (const Pattern& p : kPatterns) {
        ASSERT_EQ(pattern.compile(p.text, p.options), StatusOk) << p.text;
        for (int32_t format : {1, 0}) {
            ASSERT_EQ(nemsRegExpSetFormat(format, pattern.state()), StatusOk);
            for (const char* text : kSubjects) {
                const size_t n = std::strlen(text);
                for (size_t from = 0; from <= n; ++from) {
                    for (size_t to = from; to <= n; ++to) {
                        const size_t len = to - from;
                        const uint8_t byte = kFills[fill++ % sizeof kFills];
                        // Flush after a page, with the fill behind it...
                        std::memset(before.data(), byte, 64);
                        std::memcpy(before.data(), text + from, len);
                        const std::string atStart = pattern.find(before.data(), static_cast<int32_t>(len)).text();
                        // ...and flush before a page, with the fill in front.
                        uint8_t* tail = after.data() + kRoom - len;
                        std::memset(after.data() + kRoom - 64, byte, 64);
                        std::memcpy(tail, text + from, len);
                        const std::string atEnd = pattern.find(tail, static_cast<int32_t>(len)).text();
                        if (atStart == atEnd && atStart.find("FAULT") == std::string::npos) continue;
                        ADD_FAILURE() << "/" << p.text << "/" << p.options << " format " << format << " over \""
                                      << escaped(std::string(text + from, len)) << "\": after a page " << atStart
                                      << ", before a page " << atEnd;
                        if (++failures >= 20) FAIL() << "stopping after 20 failures";
                    }
                }
            }
        }
    }
}

}  // namespace
