// Replacement through the public header: the template size query, the
// template parser, the argument checks, the replacement with its stopping
// rules when the output is too small, a stop-and-continue loop through a
// small output buffer, and a randomized comparison of the output assembly
// with a plain model. Sources and templates sit flush against inaccessible
// pages; outputs have canaries around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "guarded.h"
#include "nemch.h"
#include "regexp/replace.h"
#include "regexp/state.h"

namespace {

using testsupport::Flush;
using testsupport::GuardedCopy;

constexpr uint8_t kCanary = 0xA5;
constexpr size_t kMargin = 32;

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

// ---- Fixtures ------------------------------------------------------------------

// A compiled pattern in a block of the reported size.
class Pattern {
public:
    explicit Pattern(const std::string& pattern, const char* options = nullptr) {
        int32_t size = 0;
        EXPECT_EQ(nemsRegExpGetSize(bytes(pattern), &size), StatusOk);
        storage_.assign(static_cast<size_t>(size) / 8 + 1, 0);
        int32_t offset = -1;
        EXPECT_EQ(nemsRegExpInit(bytes(pattern), options, state(), &offset), StatusOk) << pattern;
    }
    RegExpState* state() { return reinterpret_cast<RegExpState*>(storage_.data()); }

private:
    std::vector<uint64_t> storage_;
};

// A parsed template: its text (zero included) flush against an inaccessible
// page, the block of the reported size filled with a fill byte before Init.
class Template {
public:
    static constexpr uint8_t kFill = 0xCD;

    explicit Template(const char* text)
        : text_(text ? text : "", text ? std::strlen(text) + 1 : 1, Flush::After), null_(text == nullptr) {
        int32_t size = -1;
        EXPECT_EQ(nemsRegExpReplaceGetSize(textPtr(), &size), StatusOk);
        storage_.assign(static_cast<size_t>(size), kFill);
        status_ = nemsRegExpReplaceInit(textPtr(), state());
    }
    const uint8_t* textPtr() const { return null_ ? nullptr : text_.data(); }
    Status status() const { return status_; }
    RegExpReplaceState* state() { return reinterpret_cast<RegExpReplaceState*>(storage_.data()); }
    const uint8_t* block() const { return storage_.data(); }

private:
    GuardedCopy text_;
    bool null_;
    std::vector<uint8_t> storage_;  // operator new: aligned for the pointers inside
    Status status_ = 0;
};

// An output area of `size` bytes with canary bytes on both sides.
class Output {
public:
    explicit Output(size_t size) : storage_(size + 2 * kMargin, kCanary) {}
    uint8_t* data() { return storage_.data() + kMargin; }
    // The canaries outside the area are intact, and so is every byte of the
    // area from `written` on.
    ::testing::AssertionResult intactFrom(size_t written) const {
        for (size_t i = 0; i < storage_.size(); ++i) {
            if (i >= kMargin + written && storage_[i] != kCanary)
                return ::testing::AssertionFailure() << "byte at offset " << (static_cast<int64_t>(i) - int64_t{kMargin})
                                                     << " overwritten";
            if (i < kMargin && storage_[i] != kCanary)
                return ::testing::AssertionFailure() << "byte before the area overwritten";
        }
        return ::testing::AssertionSuccess();
    }
    std::string text(size_t n) const { return std::string(reinterpret_cast<const char*>(storage_.data() + kMargin), n); }

private:
    std::vector<uint8_t> storage_;
};

struct Result {
    Status status = 0;
    std::string out;
    int32_t srcLen = 0;
    int32_t dstLen = 0;
    int32_t spanCount = 0;
    std::string area;              // the whole output area after the call
    std::vector<MatchSpan> spans;  // the spans the search stored, as the call left them
    std::vector<int32_t> offsets;  // their starts as offsets into the source (-1 for a null start)
};

// One call over a guarded copy of `source` with an output of `capacity`
// bytes and `spanCapacity` span records. Checks that nothing outside the
// output area and nothing beyond the span capacity was written. (Inside the
// area, an expansion that did not fit may have left its first elements
// beyond *dstLen; the model comparison checks those bytes.)
Result replace(RegExpState* state, const RegExpReplaceState* rs, const std::string& source, int32_t capacity,
               int32_t spanCapacity) {
    GuardedCopy src(source.data(), source.size(), Flush::After);
    Output dst(static_cast<size_t>(capacity > 0 ? capacity : 0));
    const size_t records = static_cast<size_t>(spanCapacity > 0 ? spanCapacity : 0) + 2;
    std::vector<MatchSpan> spans(records);
    std::memset(spans.data(), kCanary, records * sizeof(MatchSpan));
    Result r;
    r.srcLen = static_cast<int32_t>(source.size());
    r.dstLen = capacity;
    r.spanCount = spanCapacity;
    r.status = nemsRegExpReplace_8u(src.data(), &r.srcLen, dst.data(), &r.dstLen, spans.data(), &r.spanCount,
                                    state, rs);
    if (r.dstLen >= 0 && r.dstLen <= capacity) {
        EXPECT_TRUE(dst.intactFrom(static_cast<size_t>(capacity)));
        r.out = dst.text(static_cast<size_t>(r.dstLen));
        r.area = dst.text(static_cast<size_t>(capacity));
    } else {
        ADD_FAILURE() << "*dstLen " << r.dstLen << " outside the capacity " << capacity;
    }
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(spans.data());
    for (size_t i = static_cast<size_t>(records - 2) * sizeof(MatchSpan); i < records * sizeof(MatchSpan); ++i)
        EXPECT_EQ(raw[i], kCanary) << "span record beyond the capacity written";
    if (r.status >= 0 && r.spanCount >= 0 && r.spanCount <= spanCapacity) {
        r.spans.assign(spans.begin(), spans.begin() + r.spanCount);
        for (const MatchSpan& s : r.spans)
            r.offsets.push_back(s.start ? static_cast<int32_t>(s.start - src.data()) : -1);
    }
    return r;
}

std::string optionsText(const char* options) { return options ? options : "(none)"; }

// ---- Size query ----------------------------------------------------------------

TEST(ReplaceSize, SixteenPerTemplateByteAndTheHeader) {
    struct Case { const char* text; int32_t size; };
    const Case cases[] = {{nullptr, 16}, {"", 16}, {"a", 32}, {"$1", 48}, {"[$1]abc", 128}, {"$", 32}, {"$0", 48}};
    for (const Case& c : cases) {
        int32_t size = -1;
        EXPECT_EQ(nemsRegExpReplaceGetSize(c.text ? bytes(c.text) : nullptr, &size), StatusOk);
        EXPECT_EQ(size, c.size) << (c.text ? c.text : "(null)");
    }
    EXPECT_EQ(nemsRegExpReplaceGetSize(bytes("abc"), nullptr), StatusNullPointer);
    EXPECT_EQ(nemsRegExpReplaceGetSize(nullptr, nullptr), StatusNullPointer);
}

TEST(ReplaceSize, TemplateTooLongForAnInt32SizeIsRefused) {
    const int64_t longest = nemch::kMaxTemplateLength;
    std::string text(static_cast<size_t>(longest) + 1, 'a');
    text[static_cast<size_t>(longest)] = 0;
    int32_t size = 0;
    ASSERT_EQ(nemsRegExpReplaceGetSize(bytes(text), &size), StatusOk);
    EXPECT_EQ(int64_t{size}, 16 + 16 * longest);
    EXPECT_GT(int64_t{size} + 16, int64_t{INT32_MAX});

    text[static_cast<size_t>(longest)] = 'a';
    size = 7;
    EXPECT_EQ(nemsRegExpReplaceGetSize(bytes(text), &size), StatusBadLength);
    EXPECT_EQ(size, 7);
    // Init refuses it too, before writing anything.
    std::vector<uint8_t> block(64, Template::kFill);
    EXPECT_EQ(nemsRegExpReplaceInit(bytes(text), reinterpret_cast<RegExpReplaceState*>(block.data())),
              StatusBadLength);
    for (uint8_t b : block) ASSERT_EQ(b, Template::kFill);
}

// ---- Template parser -------------------------------------------------------------

// The elements of a parsed template as text: L"..." for a literal, G<n> for a
// group reference. Also checks where the elements and their texts point.
std::string renderElements(Template& t) {
    const RegExpReplaceState* s = t.state();
    const uint8_t* base = t.block();
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(s->elements), base + 16);
    std::string out;
    for (uint32_t i = 0; i < s->elementCount; ++i) {
        const nemch::ReplaceElement& e = s->elements[i];
        if (!out.empty()) out += ' ';
        if (e.kind == nemch::kElementLiteral) {
            EXPECT_GE(e.operand, 1);
            EXPECT_GE(e.text, t.textPtr());
            EXPECT_LE(e.text + e.operand, t.textPtr() + std::strlen(reinterpret_cast<const char*>(t.textPtr())));
            out += "L\"" + std::string(reinterpret_cast<const char*>(e.text), static_cast<size_t>(e.operand)) + "\"";
        } else if (e.kind == nemch::kElementGroup) {
            out += "G" + std::to_string(e.operand);
        } else {
            out += "?";
        }
    }
    return out;
}

TEST(ReplaceParse, Elements) {
    struct Case { const char* text; const char* elements; };
    const Case cases[] = {
        {"", ""},
        {"abc", "L\"abc\""},
        {"[$1]", "L\"[\" G1 L\"]\""},
        {"$&$&", "G0 G0"},
        {"$12", "G12"},
        {"$12a", "G12 L\"a\""},
        {"$007", "G7"},
        {"$1$2", "G1 G2"},
        {"x$&y", "L\"x\" G0 L\"y\""},
        {"$2147483647", "G2147483647"},
        // A backslash ends the text and drops itself; what follows is read as usual.
        {"\\$1", "G1"},
        {"\\$&", "G0"},
        {"\\\\", ""},
        {"a\\b", "L\"a\" L\"b\""},
        {"a\\", "L\"a\""},
        {"x\\\\y", "L\"x\" L\"y\""},
        {"\\a", "L\"a\""},
        {"&1", "L\"&1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Template t(c.text);
        ASSERT_EQ(t.status(), StatusOk);
        EXPECT_EQ(renderElements(t), c.elements);
        // The reserved word stays as it was.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(t.block()[i], Template::kFill);
    }
}

TEST(ReplaceParse, NumbersBeyondInt32ReferToNoGroup) {
    for (const char* text : {"$2147483648", "$4294967297", "$99999999999999999999999"}) {
        Template t(text);
        ASSERT_EQ(t.status(), StatusOk) << text;
        ASSERT_EQ(t.state()->elementCount, 1u);
        EXPECT_EQ(t.state()->elements[0].kind, nemch::kElementGroup);
        EXPECT_GE(t.state()->elements[0].operand, nemch::kCaptureRecordCount) << text;
    }
}

TEST(ReplaceParse, MalformedReferencesAreRefused) {
    for (const char* text : {"$", "a$", "$0", "$00", "x$000y", "$x", "$$1", "$ 1", "\\$", "$-1", "[$]"}) {
        Template t(text);
        EXPECT_EQ(t.status(), StatusRegExpBadReference) << text;
    }
}

TEST(ReplaceParse, NullTemplateAndNullState) {
    Template t(nullptr);
    ASSERT_EQ(t.status(), StatusOk);
    EXPECT_EQ(t.state()->elements, nullptr);
    EXPECT_EQ(t.state()->elementCount, 0u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.block()[i], Template::kFill);

    EXPECT_EQ(nemsRegExpReplaceInit(bytes("$1"), nullptr), StatusNullPointer);
    EXPECT_EQ(nemsRegExpReplaceInit(nullptr, nullptr), StatusNullPointer);
}

// A state parsed again holds only the new template's elements.
TEST(ReplaceParse, ReparsingReplacesTheElements) {
    const std::string first = "a$1b$2c", second = "$&";
    std::vector<uint8_t> block(16 + 16 * first.size());
    auto* s = reinterpret_cast<RegExpReplaceState*>(block.data());
    ASSERT_EQ(nemsRegExpReplaceInit(bytes(first), s), StatusOk);
    EXPECT_EQ(s->elementCount, 5u);
    ASSERT_EQ(nemsRegExpReplaceInit(bytes(second), s), StatusOk);
    EXPECT_EQ(s->elementCount, 1u);
    EXPECT_EQ(s->elements[0].kind, nemch::kElementGroup);
    EXPECT_EQ(s->elements[0].operand, 0);
}

// ---- Argument checks ---------------------------------------------------------------

TEST(ReplaceChecks, FirstFailingCheckWinsAndNothingIsWritten) {
    Pattern p("a", "g");
    Template t("X");
    const uint8_t src[4] = {'b', 'a', 'b', 'a'};
    struct Case {
        const char* what;
        Status expected;
        bool nullSrc, nullSrcLen, nullDst, nullDstLen, nullSpans, nullSpanCount, nullState, nullTemplate;
        int32_t srcLen, dstLen, spanCount;
    };
    const Case cases[] = {
        {"null src", StatusNullPointer, true, false, false, false, false, false, false, false, -1, 0, 0},
        {"null srcLen", StatusNullPointer, false, true, false, false, false, false, false, false, 4, 0, 0},
        {"null dst", StatusNullPointer, false, false, true, false, false, false, false, false, 0, 8, 4},
        {"null dstLen", StatusNullPointer, false, false, false, true, false, false, false, false, -5, 8, 4},
        {"null spans", StatusNullPointer, false, false, false, false, true, false, false, false, 4, -1, 4},
        {"null spanCount", StatusNullPointer, false, false, false, false, false, true, false, false, 4, 8, 4},
        {"null state", StatusNullPointer, false, false, false, false, false, false, true, false, 0, 0, 0},
        {"null template", StatusNullPointer, false, false, false, false, false, false, false, true, 4, 8, 4},
        {"srcLen 0", StatusBadSize, false, false, false, false, false, false, false, false, 0, 8, 4},
        {"srcLen negative", StatusBadSize, false, false, false, false, false, false, false, false, -1, 8, 4},
        {"dstLen 0", StatusBadSize, false, false, false, false, false, false, false, false, 4, 0, 4},
        {"dstLen negative", StatusBadSize, false, false, false, false, false, false, false, false, 4, -7, 0},
        {"srcLen before the span capacity", StatusBadSize, false, false, false, false, false, false, false, false,
         0, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Output dst(8);
        MatchSpan spans[4];
        std::memset(spans, kCanary, sizeof spans);
        int32_t srcLen = c.srcLen, dstLen = c.dstLen, spanCount = c.spanCount;
        const Status s = nemsRegExpReplace_8u(c.nullSrc ? nullptr : src, c.nullSrcLen ? nullptr : &srcLen,
                                              c.nullDst ? nullptr : dst.data(), c.nullDstLen ? nullptr : &dstLen,
                                              c.nullSpans ? nullptr : spans, c.nullSpanCount ? nullptr : &spanCount,
                                              c.nullState ? nullptr : p.state(),
                                              c.nullTemplate ? nullptr : t.state());
        EXPECT_EQ(s, c.expected);
        EXPECT_EQ(srcLen, c.srcLen);
        EXPECT_EQ(dstLen, c.dstLen);
        EXPECT_EQ(spanCount, c.spanCount);
        EXPECT_TRUE(dst.intactFrom(0));
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(spans);
        for (size_t i = 0; i < sizeof spans; ++i) ASSERT_EQ(raw[i], kCanary);
    }
}

// The search's own errors come back after the source is copied unchanged, as
// far as it fits.
TEST(ReplaceChecks, SearchErrorsCopyTheSourceUnchanged) {
    Template t("X");
    {
        Pattern p("a", "g");
        const Result r = replace(p.state(), t.state(), "babab", 3, 0);
        EXPECT_EQ(r.status, StatusBadSize);
        EXPECT_EQ(r.out, "bab");
        EXPECT_EQ(r.srcLen, 3);
        EXPECT_EQ(r.spanCount, 0);
    }
    {
        Pattern p("a");
        p.state()->header.magic = 0;
        const Result r = replace(p.state(), t.state(), "babab", 10, 4);
        EXPECT_EQ(r.status, StatusRegExpBadState);
        EXPECT_EQ(r.out, "babab");
        EXPECT_EQ(r.srcLen, 5);
    }
    for (const char* options : {"", "g"}) {
        SCOPED_TRACE(options);
        Pattern p("(a|aa)+\\d", options);
        ASSERT_EQ(nemsRegExpSetMatchLimit(10, p.state()), StatusOk);
        const std::string source = "aaaaaaaaaaaaaaaaaaaaaaaaac";
        const Result r = replace(p.state(), t.state(), source, 100, 8);
        EXPECT_EQ(r.status, StatusRegExpMatchLimit);
        EXPECT_EQ(r.out, source);
        EXPECT_EQ(r.srcLen, static_cast<int32_t>(source.size()));
    }
}

// ---- Replacement -------------------------------------------------------------------

struct ReplaceCase {
    const char* what;
    const char* pattern;
    const char* options;
    const char* templateText;  // null: the null template
    const char* source;
    int32_t capacity;
    int32_t spanCapacity;
    Status status;
    const char* out;
    int32_t srcLen;
    int32_t spanCount;
};

const ReplaceCase kReplaceCases[] = {
    {"single, group", "(\\d+)", "", "[$1]", "ab12cd", 100, 10, StatusOk, "ab[12]cd", 6, 2},
    {"global, group", "(\\d+)", "g", "[$1]", "a1b22c", 100, 10, StatusOk, "a[1]b[22]c", 6, 4},
    {"whole match twice", "a", "g", "$&$&", "xayaz", 100, 10, StatusOk, "xaayaaz", 5, 2},
    {"single replaces the first only", "a", "", "<$&>", "xayaz", 100, 10, StatusOk, "x<a>yaz", 5, 1},
    {"null template, global", "a", "g", nullptr, "xaay", 100, 10, StatusOk, "xy", 4, 2},
    {"null template, single", "a", "", nullptr, "xay", 100, 10, StatusOk, "xy", 3, 1},
    {"empty template", "a", "g", "", "xaay", 100, 10, StatusOk, "xy", 4, 2},
    {"match is the whole source", "abc", "", "X", "abc", 100, 10, StatusOk, "X", 3, 1},
    {"backslash before a reference", "(b)", "", "<\\$1\\\\>", "abc", 100, 10, StatusOk, "a<b>c", 3, 2},
    {"group twelve", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", "", "<$12$1>", "xabcdefghijkly", 100, 20, StatusOk,
     "x<la>y", 14, 13},
    {"group beyond the pattern's", "(a)(b)", "", "[$5$3]", "xaby", 100, 10, StatusOk, "x[]y", 4, 3},
    {"number beyond int32", "(a)", "", "[$4294967297]", "xay", 100, 10, StatusOk, "x[]y", 3, 2},
    {"group not taking part", "(a)|(b)", "g", "[$1$2]", "ab", 100, 10, StatusOk, "[a][b]", 2, 6},
    {"empty group", "a(x*)b", "", "[$1]", "ab", 100, 10, StatusOk, "[]", 2, 2},

    // Span capacity.
    {"span capacity bounds the replacements", "a", "g", "X", "xayaza", 100, 1, StatusOk, "xXyaza", 6, 1},
    {"single, groups cut off", "(a)(b)(c)", "", "<$1$2$3>", "xabcx", 100, 2, StatusRegExpFewerSpans, "x<a>x", 5,
     2},
    {"global, first match cut short", "(\\d)(\\w)", "g", "<$2$1>", "1a2b", 100, 2, StatusRegExpFewerSpans,
     "<1>2b", 4, 2},
    {"global, last match cut short", "(\\d)(\\w)", "g", "<$2$1>", "1a2b", 100, 4, StatusOk, "<a1><>", 4, 4},
    {"global, three full matches", "(\\d)(\\w)", "g", "<$2$1>", "1a2b3c", 100, 9, StatusOk, "<a1><b2><c3>", 6, 9},

    // No match: the source as far as it fits, up to the full capacity.
    {"no match, fits", "z", "", "X", "bcdef", 100, 4, StatusOk, "bcdef", 5, 0},
    {"no match, capacity exact", "z", "g", "X", "bcdef", 5, 4, StatusOk, "bcdef", 5, 0},
    {"no match, capacity short", "z", "", "X", "bcdef", 3, 4, StatusOk, "bcd", 3, 0},

    // Single: where the work stops when the output is short.
    {"single, prefix leaves no byte", "a", "", "X", "bcdea", 4, 4, StatusOk, "", 0, 1},
    {"single, expansion leaves no byte", "a", "", "X", "bcdea", 5, 4, StatusOk, "bcde", 4, 1},
    {"single, suffix fits with one byte over", "a", "", "X", "bcdeaf", 7, 4, StatusOk, "bcdeXf", 6, 1},
    {"single, suffix leaves no byte", "a", "", "X", "bcdeaf", 6, 4, StatusOk, "bcdeX", 5, 1},
    {"single, empty prefix and expansion", "a", "", "", "abc", 1, 4, StatusOk, "", 1, 1},
    {"single, empty prefix, suffix short", "a", "", "", "abc", 2, 4, StatusOk, "", 1, 1},
    {"single, expansion larger than capacity", "b", "", "XXXX", "abc", 5, 4, StatusOk, "a", 1, 1},
    {"single, elements fit one by one but not all", "b", "", "XY$&", "abc", 4, 4, StatusOk, "a", 1, 1},
    {"single, capacity 1", "b", "", "X", "bc", 1, 4, StatusOk, "", 0, 1},
    {"single, capacity 2", "b", "", "X", "bc", 2, 4, StatusOk, "X", 1, 1},

    // Global: where the work stops when the output is short.
    {"global, prefix short mid-way", "b", "g", "X", "abcccb", 5, 10, StatusOk, "aX", 2, 2},
    {"global, expansion short mid-way", "b", "g", "XXX", "abab", 6, 10, StatusOk, "aXXXa", 3, 2},
    {"global, suffix short", "b", "g", "X", "abcd", 4, 10, StatusOk, "aX", 2, 1},
    {"global, suffix fits", "b", "g", "X", "abcd", 5, 10, StatusOk, "aXcd", 4, 1},
    {"global, first prefix short", "b", "g", "X", "aaaab", 4, 10, StatusOk, "", 0, 1},
    {"global, adjacent matches", "b", "g", "XY", "bbb", 6, 10, StatusOk, "XYXY", 2, 3},

    // Empty matches.
    {"empty matches", "x*", "g", "-", "axb", 100, 10, StatusOk, "-a--b-", 3, 4},
    {"empty matches at both ends", "a*", "g", "<$&>", "baaa", 100, 10, StatusOk, "<>b<aaa><>", 4, 3},
    {"lazy empty matches", "a*?", "g", "<$&>", "aa", 100, 10, StatusOk, "<><a><><a><>", 2, 5},
    {"single empty match", "x*", "", "-", "ab", 100, 10, StatusOk, "-ab", 2, 1},
};

TEST(Replace, Cases) {
    for (const ReplaceCase& c : kReplaceCases) {
        SCOPED_TRACE(c.what);
        Pattern p(c.pattern, c.options);
        Template t(c.templateText);
        ASSERT_EQ(t.status(), StatusOk);
        const Result r = replace(p.state(), t.state(), c.source, c.capacity, c.spanCapacity);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.srcLen, c.srcLen);
        EXPECT_EQ(r.dstLen, static_cast<int32_t>(std::strlen(c.out)));
        EXPECT_EQ(r.spanCount, c.spanCount);
    }
}

// An expansion that does not fit is abandoned where its first refused
// element stands: the elements before it are in dst, beyond *dstLen.
TEST(Replace, AbandonedExpansionLeavesItsFirstElements) {
    Pattern p("(x)", "");
    Template t("ab$1cdef");
    const Result r = replace(p.state(), t.state(), "x", 5, 4);
    EXPECT_EQ(r.status, StatusOk);
    EXPECT_EQ(r.dstLen, 0);
    EXPECT_EQ(r.srcLen, 0);
    EXPECT_EQ(r.area.substr(0, 3), "abx");
    EXPECT_EQ(r.area.substr(3), std::string(2, static_cast<char>(kCanary)));
}

// A global replacement leaves every span of each match in the work array, the
// whole match first, also for a pattern with groups.
TEST(Replace, GlobalSpansHoldTheWholeMatchFirst) {
    Pattern p("(\\d)(x)?", "g");
    Template t("[$1]");
    const Result r = replace(p.state(), t.state(), "a1b22x", 100, 10);
    ASSERT_EQ(r.status, StatusOk);
    EXPECT_EQ(r.out, "a[1]b[2][2]");
    ASSERT_EQ(r.spanCount, 9);
    const int32_t offsets[9] = {1, 1, -1, 3, 3, -1, 4, 4, 5};
    const int32_t lengths[9] = {1, 1, -1, 1, 1, -1, 2, 1, 1};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(r.offsets[static_cast<size_t>(i)], offsets[i]) << i;
        EXPECT_EQ(r.spans[static_cast<size_t>(i)].length, lengths[i]) << i;
    }
}

// One template serves several patterns, and a pattern state serves call
// after call.
TEST(Replace, StatesAreReusable) {
    Template t("<$1>");
    Pattern digits("(\\d+)", "g"), letters("([a-z])");
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(replace(digits.state(), t.state(), "x12y3", 100, 10).out, "x<12>y<3>");
        EXPECT_EQ(replace(letters.state(), t.state(), "12ab", 100, 10).out, "12<a>b");
    }
}

// ---- Stop and continue ------------------------------------------------------------------

// Replacing a long source through a small output buffer, flushing what each
// call wrote and continuing from src + *srcLen, gives what one call into a
// large buffer gives. The pattern looks at no context outside its match and
// cannot match the empty string, so every boundary is a fresh start.
TEST(ReplaceContinue, SmallBufferLoopEqualsOneCall) {
    std::mt19937 rng(20180407);
    Pattern p("(\\d+)-([a-z]+)", "g");
    Template t("<$2|$1>");
    auto pick = [&](const char* set) { return set[rng() % std::strlen(set)]; };
    for (int trial = 0; trial < 40; ++trial) {
        // Matches between fillers of up to 8 bytes, now and then with a digit
        // or letter that lengthens the next or the last match: a gap and the
        // expansion after it stay below the smallest capacity, so every call
        // makes progress.
        std::string source;
        while (source.size() < 600) {
            for (size_t i = 0, n = rng() % 9; i < n; ++i) source += pick(rng() % 8 ? " .=" : "7q-");
            for (size_t i = 0, n = 1 + rng() % 4; i < n; ++i) source += pick("0123456789");
            source += '-';
            for (size_t i = 0, n = 1 + rng() % 4; i < n; ++i) source += pick("abcxyz");
        }
        const size_t n = source.size();
        const Result whole = replace(p.state(), t.state(), source, static_cast<int32_t>(4 * n), 4000);
        ASSERT_EQ(whole.status, StatusOk);
        ASSERT_EQ(whole.srcLen, static_cast<int32_t>(n));

        for (int32_t capacity : {32, 33, 47, 64, 200}) {
            SCOPED_TRACE(capacity);
            std::string joined;
            size_t pos = 0;
            int calls = 0;
            while (pos < source.size()) {
                const Result r = replace(p.state(), t.state(), source.substr(pos), capacity, 4000);
                ASSERT_EQ(r.status, StatusOk);
                ASSERT_GT(r.srcLen, 0) << "no progress at " << pos;
                joined += r.out;
                pos += static_cast<size_t>(r.srcLen);
                ++calls;
            }
            EXPECT_EQ(joined, whole.out);
            EXPECT_GT(calls, 1);
        }
    }
}

// ---- Randomized comparison with a model of the output assembly -----------------------

struct ModelElement {
    bool literal;
    std::string text;
    int64_t group;  // -1: a number too large for any group
};

// The template rules, plainly.
std::optional<std::vector<ModelElement>> modelParse(const std::string& t) {
    std::vector<ModelElement> out;
    std::string text;
    auto flush = [&] {
        if (!text.empty()) out.push_back({true, text, 0});
        text.clear();
    };
    for (size_t i = 0; i < t.size();) {
        if (t[i] == '\\') {
            flush();
            ++i;
        } else if (t[i] == '$') {
            flush();
            ++i;
            if (i < t.size() && t[i] == '&') {
                out.push_back({false, "", 0});
                ++i;
                continue;
            }
            if (i >= t.size() || t[i] < '0' || t[i] > '9') return std::nullopt;
            int64_t value = 0;
            for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
                value = value < 0 || value * 10 + (t[i] - '0') > INT32_MAX ? -1 : value * 10 + (t[i] - '0');
            if (value == 0) return std::nullopt;
            out.push_back({false, "", value});
        } else {
            text += t[i++];
        }
    }
    flush();
    return out;
}

struct ModelResult {
    std::string out;
    int32_t srcLen;
    std::string written;  // every byte written, an abandoned expansion's elements included
};

// The output rules, plainly, element by element, from the spans the call
// reported: a piece is written only when a byte of the capacity stays free.
ModelResult modelReplace(const std::string& src, const std::vector<int32_t>& offsets,
                         const std::vector<MatchSpan>& spans, int32_t groupCount, bool global,
                         const std::vector<ModelElement>& elements, int32_t capacity) {
    const int32_t length = static_cast<int32_t>(src.size());
    const int32_t stored = static_cast<int32_t>(spans.size());
    if (stored == 0) {
        const int32_t n = length < capacity ? length : capacity;
        return {src.substr(0, static_cast<size_t>(n)), n, src.substr(0, static_cast<size_t>(n))};
    }
    std::string out;
    std::string abandoned;  // elements of an expansion that did not fit, left after out
    auto fits = [&](size_t n) { return static_cast<int64_t>(n) < capacity - static_cast<int64_t>(out.size()); };
    // Expands the match whose spans start at `first`; false when an element
    // does not fit (the expansion is then taken back).
    auto expand = [&](int32_t first) {
        const int32_t available = global ? std::min(groupCount, stored - first) : stored;
        const size_t mark = out.size();
        for (const ModelElement& e : elements) {
            std::string piece = e.text;
            if (!e.literal && e.group >= 0 && e.group < available) {
                const size_t k = static_cast<size_t>(first + e.group);
                if (spans[k].length > 0)
                    piece = src.substr(static_cast<size_t>(offsets[k]), static_cast<size_t>(spans[k].length));
            }
            if (!fits(piece.size())) {
                abandoned = out.substr(mark);
                out.resize(mark);
                return false;
            }
            out += piece;
        }
        return true;
    };
    int32_t pos = 0;
    const int32_t step = global ? groupCount : stored;
    for (int32_t first = 0; first < stored; first += step) {
        const int32_t start = offsets[static_cast<size_t>(first)];
        const std::string prefix = src.substr(static_cast<size_t>(pos), static_cast<size_t>(start - pos));
        if (!prefix.empty() && !fits(prefix.size())) return {out, pos, out};
        out += prefix;
        if (!expand(first)) return {out, start, out + abandoned};
        pos = start + spans[static_cast<size_t>(first)].length;
    }
    const std::string suffix = src.substr(static_cast<size_t>(pos));
    if (!fits(suffix.size())) return {out, pos, out};
    out += suffix;
    return {out, length, out};
}

TEST(ReplaceRandom, AssemblyMatchesTheModel) {
    struct PatternSpec { const char* pattern; const char* options; };
    const PatternSpec patterns[] = {
        {"a", ""}, {"a", "g"}, {"(\\d+)", "g"}, {"(\\d+)", ""}, {"(a)|(b)", "g"}, {"(a)(1)?", "g"},
        {"b+", "g"}, {"a*", "g"}, {"a*?", "g"}, {"(a)(b)(1)", ""}, {"((a)|b)(\\d)", "g"}, {"z", "g"},
    };
    // Mostly well-formed pieces, now and then a malformed one.
    const char* const templatePieces[] = {"x", "yz", "$1", "$2", "$3", "$&", "\\", "$02", "12", "&", "$0", "$", "$x"};
    const char sourceAlphabet[] = "ab1 ";
    std::mt19937 rng(7);
    for (const PatternSpec& ps : patterns) {
        SCOPED_TRACE(std::string(ps.pattern) + " " + optionsText(ps.options));
        Pattern p(ps.pattern, ps.options);
        const int32_t groupCount = p.state()->header.groupCount;
        const bool global = std::strchr(ps.options, 'g') != nullptr;
        for (int trial = 0; trial < 600; ++trial) {
            std::string text;
            for (size_t i = 0, n = rng() % 5; i < n; ++i) text += templatePieces[rng() % (trial % 8 ? 10 : 13)];
            const auto elements = modelParse(text);
            Template t(text.c_str());
            ASSERT_EQ(t.status(), elements ? StatusOk : StatusRegExpBadReference) << text;
            if (!elements) continue;
            std::string source;
            for (size_t i = 0, n = 1 + rng() % 24; i < n; ++i) source += sourceAlphabet[rng() % (sizeof sourceAlphabet - 1)];
            const int32_t capacity = 1 + static_cast<int32_t>(rng() % 40);
            const int32_t spanCapacity = 1 + static_cast<int32_t>(rng() % 16);
            SCOPED_TRACE("template '" + text + "' source '" + source + "' capacity " + std::to_string(capacity) +
                         " spans " + std::to_string(spanCapacity));
            const Result r = replace(p.state(), t.state(), source, capacity, spanCapacity);
            ASSERT_GE(r.status, 0);
            const ModelResult m = modelReplace(source, r.offsets, r.spans, groupCount, global, *elements, capacity);
            EXPECT_EQ(r.out, m.out);
            EXPECT_EQ(r.srcLen, m.srcLen);
            EXPECT_EQ(r.area.substr(0, m.written.size()), m.written);
            EXPECT_EQ(r.area.find_first_not_of(static_cast<char>(kCanary), m.written.size()), std::string::npos)
                << "bytes written past the last piece";
        }
    }
}

}  // namespace
