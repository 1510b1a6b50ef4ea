// Replacement templates through the public header: the size query and the
// template parser. Templates sit flush against an inaccessible page.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "guarded.h"
#include "nemch.h"
#include "regexp/replace.h"
#include "regexp/state.h"

namespace {

using testsupport::Flush;
using testsupport::GuardedCopy;

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

// ---- Fixtures ------------------------------------------------------------------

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
    size_t blockSize() const { return storage_.size(); }

private:
    GuardedCopy text_;
    bool null_;
    std::vector<uint8_t> storage_;  // operator new: aligned for the pointers inside
    Status status_ = 0;
};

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

}  // namespace
