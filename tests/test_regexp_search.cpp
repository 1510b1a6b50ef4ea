// Regular-expression search: nemsRegExpFind_8u over compiled patterns.
//
// Results are written as the spans' offsets into the subject, "[start,end)",
// "-" for a group that took no part; a status other than StatusOk comes
// first as "!status n=count".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "guarded.h"
#include "nemch.h"
#include "regexp/state.h"
#include "small_stack.h"

using testsupport::Flush;
using testsupport::GuardedCopy;

namespace {

using namespace std::string_literals;

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

// A compiled pattern in a block of the reported size.
class Pattern {
public:
    Pattern(const std::string& pattern, const char* options) {
        int32_t size = 0;
        EXPECT_EQ(nemsRegExpGetSize(bytes(pattern), &size), StatusOk);
        storage_.assign(static_cast<size_t>(size) / 8 + 1, 0);
        int32_t offset = -1;
        status_ = nemsRegExpInit(bytes(pattern), options, state(), &offset);
    }
    RegExpState* state() { return reinterpret_cast<RegExpState*>(storage_.data()); }
    Status status() const { return status_; }

private:
    std::vector<uint64_t> storage_;
    Status status_ = StatusOk;
};

std::string render(Status status, int32_t count, const MatchSpan* spans, const uint8_t* subject) {
    std::string out;
    if (status != StatusOk) out = "!" + std::to_string(status) + " n=" + std::to_string(count);
    if (status < 0) return out;
    for (int32_t i = 0; i < count; ++i) {
        if (!out.empty()) out += ' ';
        if (spans[i].length < 0) {
            out += spans[i].start == nullptr ? "-" : "-?";
            continue;
        }
        const int64_t start = spans[i].start - subject;
        out += "[" + std::to_string(start) + "," + std::to_string(start + spans[i].length) + ")";
    }
    return out;
}

struct SearchCase {
    const char* pattern;
    const char* options;
    std::string subject;
    std::string expected;
    int32_t capacity = 16;
    int32_t limit = -1;   // -1: the default
    int32_t format = -1;  // -1: the default (UTF-8)
};

// Searches the subject placed flush against an inaccessible page.
std::string search(const SearchCase& c) {
    Pattern p(c.pattern, c.options);
    if (p.status() != StatusOk) return "compile " + std::to_string(p.status());
    if (c.limit >= 0) nemsRegExpSetMatchLimit(c.limit, p.state());
    if (c.format >= 0) nemsRegExpSetFormat(c.format, p.state());
    GuardedCopy subject(c.subject.data(), c.subject.size(), Flush::After);
    std::vector<MatchSpan> spans(static_cast<size_t>(c.capacity) + 1);
    const MatchSpan canary{reinterpret_cast<const uint8_t*>(1), 77, 77};
    for (MatchSpan& s : spans) s = canary;
    int32_t count = c.capacity;
    const Status status = nemsRegExpFind_8u(subject.data(), static_cast<int32_t>(c.subject.size()), p.state(),
                                            spans.data(), &count);
    // Nothing beyond the capacity, and no reserved field, is ever written.
    EXPECT_EQ(spans[static_cast<size_t>(c.capacity)].length, 77);
    for (const MatchSpan& s : spans) EXPECT_EQ(s.reserved, 77);
    return render(status, count, spans.data(), subject.data());
}

void runTable(const std::vector<SearchCase>& cases) {
    for (const SearchCase& c : cases)
        EXPECT_EQ(search(c), c.expected) << "pattern " << c.pattern << " options "
                                          << (c.options ? c.options : "") << " subject \"" << c.subject << "\"";
}

TEST(RegExpSearch, AtomsAndAssertions) {
    runTable({
        {"", nullptr, "", "[0,0)"},
        {"", nullptr, "abc", "[0,0)"},
        {"abc", nullptr, "xxabcx", "[2,5)"},
        {"a.c", nullptr, "a\nc abc", "[4,7)"},
        {"a.c", "s", "a\nc", "[0,3)"},
        {"$", nullptr, "a\n", "[1,1)"},
        {"a$", nullptr, "a\n", "[0,1)"},
        {"a$", "m", "a\nb", "[0,1)"},
        {"a\\Z", nullptr, "a\n", "[0,1)"},
        {"a\\z", nullptr, "a\n", ""},
        {"^", "gm", "a\n", "[0,0)"},          // "^" never matches at the very end
        {"\\Ab", nullptr, "ab", ""},
        {"a\\b", nullptr, "xa", "[1,2)"},       // \b at the end of the subject
        {"\\bfoo\\b", nullptr, "a foo b", "[2,5)"},
        {"\\Boo", nullptr, "foo", "[1,3)"},
        {"K", "i", "k", "[0,1)"},
        {"\\x{E9}", "i", "\xC3\x89", "[0,2)"},  // U+00C9 folds to U+00E9
        {"[a-z]", "i", "Q", "[0,1)"},
        {".", nullptr, "\xE9", "[0,1)"},        // a lone 0xE9 is one character
        {".", nullptr, "\xC3\xA9", "[0,2)"},
        {".", nullptr, "\xC3\xA9", "[0,2)", 16, -1, 0},  // a whole sequence also in byte format
        {"\\d", nullptr, "\xD9\xA3", ""},       // no non-ASCII digits
        {"\\W", nullptr, "\xC3\xA9", "[0,2)"},
        {"\\w", nullptr, "\xC3\xA9", ""},
        {"\\s", nullptr, "\v", ""},
        {"\\X+", nullptr, "e\xCC\x81x", "[0,4)"},  // base character and its combining mark
        {"x|(?i)b", nullptr, "XB", "[1,2)"},   // the first alternative stays case-sensitive
        {"\\p{Cc}", nullptr, "\0"s, "[0,1)"},   // the category of U+0000
        {"\\p{Lo}", nullptr, "\xE4\xB8\x80", "[0,3)"},  // a CJK ideograph
        {"[\\x{0}-\\x{FFFFFFFF}]", nullptr, "a", "[0,1)"},  // code points compare unsigned
        {"[\\x{80000000}-\\x{FFFFFFFF}]", nullptr, "a", ""},
        {"\\b+a", nullptr, "a", ""},           // a quantifier of minimum 1 on an assertion never matches
        {"\\b?a", nullptr, "ba", "[1,2)"},     // minimum 0: passed over untested
    });
}

TEST(RegExpSearch, BackReferences) {
    runTable({
        {"(a+)\\1", nullptr, "aaaa", "[0,4) [0,2)"},
        {"(a)|b\\1", nullptr, "b", ""},         // a group that took no part fails
        {"()\\1", nullptr, "x", "[0,0) [0,0)"},
        {"(a*)b\\1", nullptr, "b", ""},          // an empty capture fails at the end
        {"(x)?\\1*b", nullptr, "b", "[0,1) -"},
        {"(x)?\\1+b", nullptr, "b", ""},
        {"(a)\\1", "i", "aA", "[0,2) [0,1)"},
    });
}

TEST(RegExpSearch, Repeats) {
    runTable({
        {"a{3}", nullptr, "aa", ""},
        {"a{2,3}", nullptr, "aaaa", "[0,3)"},
        {"a{2,3}?", nullptr, "aaaa", "[0,2)"},
        {"a+?b", nullptr, "aaab", "[0,4)"},
        {"a*?b*c", nullptr, "c", "[0,1)"},
        {".*a", nullptr, "\xC3\xA9" "a", "[0,3)"},
        {".*?\\xA9", nullptr, "\xC3\xA9", ""},  // never stops inside a character
        {"\\p{L}*?\\d", nullptr, "a1", "[0,2)"},
        {"[^a]", nullptr, "\xC3\xA9", "[0,2)"},
        {"[a-z]+", nullptr, "123abc456", "[3,6)"},
        {"[a-z]*?c", nullptr, "abc", "[0,3)"},
        {"(?:a|b)*c", nullptr, "ababc", "[0,5)"},
        {".*a|b", nullptr, "xb", "[1,2)"},
    });
}

TEST(RegExpSearch, Groups) {
    runTable({
        {"a(b)c", nullptr, "xabc", "[1,4) [2,3)"},
        {"(a|ab)(c|bcd)(d*)", nullptr, "abcd", "[0,4) [0,1) [1,4) [4,4)"},
        {"(ab)+", nullptr, "ababab", "[0,6) [4,6)"},
        {"(?:(a)|b)*c", nullptr, "abc", "[0,3) [0,1)"},
        {"(a){0}b", nullptr, "ab", "[1,2) -"},
        {"(a?){3}b", nullptr, "b", "[0,1) [0,0)"},  // an empty iteration ends the repetition
        {"(a)??a", nullptr, "aa", "[0,1) -"},
        {"(?:(?:y|a+)){2}", nullptr, "aa", "[0,2)"},
        {"(?i:a){0}b", nullptr, "Bb", "[1,2)"},   // the group's options hold inside it only
        {"(?i:a)??b", nullptr, "Bb", "[1,2)"},
        {"(?i:a)b", nullptr, "AB", ""},
        {"a*?(?i)b", nullptr, "Ab", "[1,2)"},     // a failed setting hands back the options
        {"\\S*A(?i)1", nullptr, "a1Ab1", ""},
        {"(?:a(?i))+", nullptr, "aA", "[0,1)"},   // each iteration starts with the group's options
        {"(a(?i))+", nullptr, "aA", "[0,1) [0,1)"},
        {"(?>a+)a", nullptr, "aaa", ""},
        {"(?>(a))?ab", nullptr, "ab", "[0,2) -"},  // a given-up atomic iteration drops its capture
        {"(?=(a))a", nullptr, "a", "[0,1) [0,1)"},
        {"(?=(a))x|a", nullptr, "a", "[0,1) -"},   // a failed lookahead drops its capture
        {"(?=ab)a", nullptr, "ab", "[0,1)"},       // lookaheads see past the required literal
        {"(?=a$)a", nullptr, "ab", ""},
        {"(?>(?:ab)?)\\Ba", nullptr, "bab", ""},
        {"(?<=ab)b", nullptr, "ab", ""},
        {"(?<!ab)b", nullptr, "ab", "[1,2)"},
        {"(?<=\xC3\xA9)x", nullptr, "\xC3\xA9x", "[2,3)"},
        {"(?<!^)x", nullptr, "xx", "[1,2)"},
        {"(a)(?(1)b|c)", nullptr, "ab", "[0,2) [0,1)"},
        {"(a)?(?(1)b|c)", nullptr, "c", "[0,1) -"},
        {"(a)?(?(1)b)", nullptr, "x", "[0,0) -"},
    });
}

TEST(RegExpSearch, DriverShortcuts) {
    runTable({
        {"cat|dog", nullptr, "hotdog catalog", "[3,6)"},
        {"CAT|DOG", "i", "hotdog catalog", "[3,6)"},
        {"ab|a", nullptr, "xab", "[1,3)"},
        {"a|ab", nullptr, "xab", "[1,2)"},
        {"ab|cd|", nullptr, "xcd", "[0,0)"},   // a trailing empty alternative matches first
        {"abc", nullptr, "ab", ""},
        {"b+c", nullptr, "abbbc", "[1,5)"},    // the match ends at the literal's last occurrence
        {"ab", "i", "xAB", "[1,3)"},
        {"^b", nullptr, "ab", ""},
        {"^b", "m", "a\nb", "[2,3)"},
        {"^?b", nullptr, "ab", "[1,2)"},
        {".*b", nullptr, "a\nxb", "[2,4)"},
    });
}

TEST(RegExpSearch, GlobalSearch) {
    runTable({
        {"a*", "g", "baaa", "[0,0) [1,4) [4,4)"},
        {"x*", "g", "axb", "[0,0) [1,2) [2,2) [3,3)"},
        {"a*?", "g", "aa", "[0,0) [0,1) [1,1) [1,2) [2,2)"},
        {"ab", "g", "abxab", "[0,2) [3,5)"},
        {"(a)(b)?", "g", "aab", "[0,1) - [1,2) [2,3)"},
        {"x*", "g", "\xC3\xA9", "[0,0) [2,2)"},                 // UTF-8: never inside a character
        {"x*", "g", "\xC3\xA9", "[0,0) [1,1) [2,2)", 16, -1, 0},  // bytes
        {"x*|a$", "g", "ab", "[0,0) [1,1) [2,2)"},
        {"x*|(?=a?)b", "g", "b", "[0,0) [0,1) [1,1)"},
        {"cat|dog", "g", "dogcat", "[0,3) [3,6)"},
        {"(?:.*)(?=c)", "g", "abcabc", "[0,5) [5,5)"},  // a leading ".*" resumes mid-line too
        {".*", "g", "ab\ncd", "[0,2) [2,2) [3,5) [5,5)"},
    });
}

TEST(RegExpSearch, SpanCapacity) {
    runTable({
        {"(a)(b)(c)", nullptr, "abc", "!12 n=2 [0,3) [0,1)", 2},
        {"(a)(b)(c)", "g", "abcabc", "!12 n=2 [0,1) [1,2)", 2},
        {"(a)(b)(c)", "g", "abcabc", "[0,1) [1,2) [2,3) [3,4)", 4},
        {"ab", "g", "abab", "[0,2) [2,4)", 10},
        {"ab", "g", "ababab", "[0,2)", 1},
        {"(a)|b", nullptr, "b", "[0,1) -", 10},
    });
}

TEST(RegExpSearch, MatchLimit) {
    const std::string as3000(3000, 'a');
    runTable({
        {"a", nullptr, "a", "!-188 n=0", 16, 0},
        {"a", nullptr, "a", "!-188 n=0", 16, 3},
        {"", nullptr, "a", "[0,0)", 16, 4},
        {"a", nullptr, "a", "!-188 n=0", 16, 7},
        {"\\xB8x", nullptr, "ab", "!-188 n=0", 16, 3, 0},  // also where the literal never stands
        {"\\xB8x", nullptr, "ab", "!-188 n=0", 16, 3, 1},
        {"a", nullptr, "a", "[0,1)", 16, 12},
        {"[a-z]+", nullptr, as3000, "!-188 n=0"},
        {"a+", nullptr, as3000, "[0,3000)"},
        {"a*b", nullptr, as3000, ""},
        {"(a)+", nullptr, as3000, "!-188 n=0"},  // never a shortened match
        {"(a)+", nullptr, std::string(600, 'a'), "[0,600) [599,600)"},
        {"(a)+", "g", as3000, "!-188 n=16"},
        // The work is bounded too: nested quantifiers over a short subject
        // would otherwise try exponentially many splittings.
        {"(.*?)*[Q]:", nullptr, std::string(40, 'x') + ":", "!-188 n=0"},
        {"(?:x|x)*y", nullptr, std::string(60, 'x') + "zy", "!-188 n=0"},
        {"(?:x|x)*y", nullptr, std::string(8, 'x') + "zy", "[9,10)"},
    });
}

TEST(RegExpSearch, ArgumentChecks) {
    Pattern p("a", nullptr);
    MatchSpan spans[2];
    int32_t count = 2;
    const uint8_t* s = bytes("a");
    EXPECT_EQ(nemsRegExpFind_8u(nullptr, 1, p.state(), spans, &count), StatusNullPointer);
    EXPECT_EQ(nemsRegExpFind_8u(s, 1, nullptr, spans, &count), StatusNullPointer);
    EXPECT_EQ(nemsRegExpFind_8u(s, 1, p.state(), nullptr, &count), StatusNullPointer);
    EXPECT_EQ(nemsRegExpFind_8u(s, 1, p.state(), spans, nullptr), StatusNullPointer);
    EXPECT_EQ(nemsRegExpFind_8u(nullptr, -1, p.state(), spans, &count), StatusNullPointer);
    count = 0;
    EXPECT_EQ(nemsRegExpFind_8u(s, -1, p.state(), spans, &count), StatusBadLength);
    EXPECT_EQ(nemsRegExpFind_8u(s, 1, p.state(), spans, &count), StatusBadSize);
    EXPECT_EQ(count, 0);
    p.state()->header.magic = 0;
    EXPECT_EQ(nemsRegExpFind_8u(s, 1, p.state(), spans, &count), StatusBadSize);
    count = 2;
    EXPECT_EQ(nemsRegExpFind_8u(s, 1, p.state(), spans, &count), StatusRegExpBadState);
    EXPECT_EQ(count, 2);
}

TEST(RegExpSearch, StateIsReusable) {
    Pattern p("(\\w+)@(\\w+)", "g");
    const std::string subject = "a@b cc@dd";
    MatchSpan spans[8];
    for (int round = 0; round < 3; ++round) {
        int32_t count = 8;
        ASSERT_EQ(nemsRegExpFind_8u(bytes(subject), static_cast<int32_t>(subject.size()), p.state(), spans, &count),
                  StatusOk);
        EXPECT_EQ(render(StatusOk, count, spans, bytes(subject)), "[0,1) [2,3) [4,6) [7,9)");
    }
}

// With the largest match limit the nesting budget no longer bounds the
// machine stack; the matcher stops before the thread's stack runs out.
TEST(RegExpSearch, DeepRecursionStopsBeforeTheStackEnds) {
    const std::string subject(10 << 20, 'a');
    for (const char* pattern : {"[a-z]+", "(a)+", "(?:a|b)+"}) {
        Status status = StatusOk;
        int32_t count = 4;
        ASSERT_TRUE(testsupport::runWithStack(256 * 1024, [&] {
            Pattern p(pattern, nullptr);
            nemsRegExpSetMatchLimit(INT32_MAX, p.state());
            MatchSpan spans[4];
            status = nemsRegExpFind_8u(bytes(subject), static_cast<int32_t>(subject.size()), p.state(), spans, &count);
        }));
        EXPECT_EQ(status, StatusRegExpMatchLimit) << pattern;
        EXPECT_EQ(count, 0) << pattern;
    }
}

}  // namespace

namespace {

// A global search of plain literal alternatives is answered without the
// matcher unless the match limit is small; both must give the same spans.
TEST(RegExpSearch, GlobalLiteralAlternativesAgreeWithTheMatcher) {
    std::mt19937 rng(5);
    const std::string alphabet = "abAB\xC3\xA9";
    auto randomText = [&](size_t len) {
        std::string t(len, ' ');
        for (char& c : t) c = alphabet[rng() % alphabet.size()];
        return t;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string pattern;
        // Now and then more literals than the search keeps track of one by one.
        const int literals = rng() % 8 == 0 ? 65 + static_cast<int>(rng() % 30) : 2 + static_cast<int>(rng() % 4);
        for (int k = 0; k < literals; ++k) pattern += (k ? "|" : "") + randomText(1 + rng() % 3);
        const char* options = rng() % 2 ? "g" : "gi";
        const std::string subject = randomText(rng() % 40);
        const int32_t format = static_cast<int32_t>(rng() % 2);
        std::string results[2];
        for (int matcher = 0; matcher < 2; ++matcher) {
            Pattern p(pattern, options);
            ASSERT_EQ(p.status(), StatusOk) << pattern;
            ASSERT_EQ(p.state()->header.patternShape, nemch::ShapeLiteralAlternation) << pattern;
            nemsRegExpSetFormat(format, p.state());
            if (matcher) nemsRegExpSetMatchLimit(60, p.state());
            MatchSpan spans[64];
            int32_t count = 64;
            const Status status = nemsRegExpFind_8u(bytes(subject), static_cast<int32_t>(subject.size()), p.state(),
                                                    spans, &count);
            results[matcher] = render(status, count, spans, bytes(subject));
        }
        EXPECT_EQ(results[0], results[1]) << pattern << " " << options << " format " << format << " over " << subject;
    }
}

}  // namespace

namespace {

// Patterns that start with a repeated byte, shorthand or class, beside a twin
// whose first item is a class with the same members or a group around it
// (searched another way): every search must agree, in both formats and with
// option g.
TEST(RegExpSearch, LeadingRepeatsAgreeWithTheirClassTwins) {
    const char* const pairs[][2] = {
        {"\\w+\\s+ab", "[\\w_]+\\s+ab"}, {"\\w+ \\w", "[\\w_]+ \\w"}, {"\\d+a", "[0-9]+a"},
        {"a+b", "[aa]+b"},              {"\\s+\\w+", "[\\s\\s]+\\w+"}, {"\\w+\\s+(ab|H)", "[\\w_]+\\s+(ab|H)"},
        {"a+(?=b)", "[aa]+(?=b)"},     {"\\w+\\b", "[\\w_]+\\b"},     {"b+\\xC3", "[bb]+\\xC3"},
        // Classes beside groups around them.
        {"[ab]+\\s+ab", "(?:[ab])+\\s+ab"}, {"[ab]{3,5}", "(?:[ab]){3,5}"}, {"[^ ]{2,}H", "(?:[^ ]){2,}H"},
        {"\\w{3,}?_", "(?:\\w){3,}?_"}, {"\\p{L}{2,4}", "(?:\\p{L}){2,4}"}, {"\\x{E9}{2}a", "(?:\\x{E9}){2}a"},
    };
    std::mt19937 rng(9);
    const std::string alphabet = "ab _\n1H\xC3\xA9";
    for (int round = 0; round < 4000; ++round) {
        std::string subject(rng() % 30, ' ');
        for (char& c : subject) c = alphabet[rng() % alphabet.size()];
        const auto& pair = pairs[rng() % (sizeof(pairs) / sizeof(pairs[0]))];
        const char* options = rng() % 2 ? "g" : "";
        const int32_t format = static_cast<int32_t>(rng() % 2);
        std::string results[2];
        for (int twin = 0; twin < 2; ++twin) {
            Pattern p(pair[twin], options);
            ASSERT_EQ(p.status(), StatusOk) << pair[twin];
            nemsRegExpSetFormat(format, p.state());
            MatchSpan spans[64];
            int32_t count = 64;
            const Status status = nemsRegExpFind_8u(bytes(subject), static_cast<int32_t>(subject.size()), p.state(),
                                                    spans, &count);
            results[twin] = render(status, count, spans, bytes(subject));
        }
        EXPECT_EQ(results[0], results[1]) << pair[0] << " " << options << " format " << format << " over " << subject;
    }
}

}  // namespace
