// Replacement fuzzer for nemsRegExpReplaceGetSize, nemsRegExpReplaceInit and
// nemsRegExpReplace_8u. Input:
//   byte 0   bit 0 s, bit 1 m, bit 2 i, bit 3 x, bit 4 g; bit 5 format 0
//            (single bytes) instead of 1 (UTF-8); bits 6-7 the kind of match
//            limit
//   byte 1   match-limit parameter
//   byte 2   span capacity (0 tests the argument checks)
//   byte 3-4 output capacity
//   byte 5   bit 0: a null template; bit 1: source flush after a guard page
//            instead of before one
//   then     the template up to a zero byte, the pattern up to a zero byte,
//            then the source (the rest)
//
// The template, the source and the pattern state sit against guard pages (the
// template and source in read-only pages), the replacement state has exactly
// the reported size against a guard page, the span array ends flush against
// one and the output buffer is followed by canary bytes and then one.
// Checked:
//  - the template parses exactly when a plain parser accepts it, into the
//    element layout that parser predicts;
//  - only the statuses the replacement may return come back; *srcLen,
//    *dstLen and *spanCount stay within their bounds; nothing is written
//    past the output capacity or past the span count;
//  - the output, *srcLen and *dstLen equal those of a plain model that
//    assembles the output from the spans the search returned;
//  - those spans are the ones nemsRegExpFind_8u finds with the same state.
//
// The replacement exports are called through their entry-table slots, so the
// target builds and does nothing until the library provides them.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "regexp_fuzz.h"

namespace {

using namespace regexpfuzz;

using ReplaceGetSizeFn = Status (*)(const uint8_t*, int32_t*);
using ReplaceInitFn = Status (*)(const uint8_t*, RegExpReplaceState*);
using ReplaceFn = Status (*)(const uint8_t*, int32_t*, uint8_t*, int32_t*, MatchSpan*, int32_t*, RegExpState*,
                             const RegExpReplaceState*);
using FindFn = Status (*)(const uint8_t*, int32_t, RegExpState*, MatchSpan*, int32_t*);
static_assert(std::is_same_v<ReplaceGetSizeFn, decltype(&::nemsRegExpReplaceGetSize)>);
static_assert(std::is_same_v<ReplaceInitFn, decltype(&::nemsRegExpReplaceInit)>);
static_assert(std::is_same_v<ReplaceFn, decltype(&::nemsRegExpReplace_8u)>);
static_assert(std::is_same_v<FindFn, decltype(&::nemsRegExpFind_8u)>);

constexpr size_t kMaxText = 4096;
constexpr int32_t kOutputCanary = 16;
constexpr uint32_t kElementText = 0x10000001;
constexpr uint32_t kElementGroup = 0x10000002;

// The element record of a parsed template.
struct Element {
    uint32_t kind;
    int32_t operand;
    const uint8_t* text;
};
static_assert(sizeof(Element) == 16);

// One template element as the plain parser sees it. A group number too
// large for int32_t refers to no group: number -1.
struct Piece {
    bool group;
    int32_t number;
    size_t offset, length;  // literal text: its place in the template
};

// "$&" or "$N" (N >= 1, all digits that follow) is a group reference, a
// backslash is dropped and ends the text, every other byte is text. False for
// a malformed reference.
bool parseTemplate(const uint8_t* t, std::vector<Piece>& pieces) {
    size_t textStart = 0, i = 0;
    auto flush = [&] {
        if (i > textStart) pieces.push_back({false, 0, textStart, i - textStart});
    };
    while (t[i] != 0) {
        if (t[i] == '\\') {
            flush();
            textStart = ++i;
        } else if (t[i] == '$') {
            flush();
            if (t[i + 1] == '&') {
                pieces.push_back({true, 0, 0, 0});
                i += 2;
            } else if (t[i + 1] >= '0' && t[i + 1] <= '9') {
                int64_t n = 0;
                for (++i; t[i] >= '0' && t[i] <= '9'; ++i) n = std::min<int64_t>(n * 10 + (t[i] - '0'), INT64_MAX / 20);
                if (n == 0) return false;
                pieces.push_back({true, n > INT32_MAX ? -1 : static_cast<int32_t>(n), 0, 0});
            } else {
                return false;
            }
            textStart = i;
        } else {
            ++i;
        }
    }
    flush();
    return true;
}

// What the replacement must leave behind.
struct Outcome {
    std::vector<uint8_t> output;
    int32_t srcLen, dstLen;
};

// Assembles the output from the spans the search stored: prefix, expansion
// and suffix pieces, each written only if a byte of room stays free after it;
// a match is replaced when its whole match (its first span) was stored.
Outcome model(const uint8_t* src, int32_t length, int32_t capacity, const std::vector<MatchSpan>& spans,
              int32_t groups, bool global, const uint8_t* templ, const std::vector<Piece>& pieces) {
    Outcome out{{}, 0, 0};
    if (spans.empty()) {
        const int32_t n = std::min(length, capacity);
        out.output.assign(src, src + n);
        out.srcLen = out.dstLen = n;
        return out;
    }
    const size_t perMatch = global ? static_cast<size_t>(groups) : spans.size();
    int32_t pos = 0;
    auto room = [&] { return capacity - static_cast<int32_t>(out.output.size()); };
    auto put = [&](const uint8_t* p, int32_t n) {
        if (n > 0 && n >= room()) return false;
        out.output.insert(out.output.end(), p, p + n);
        return true;
    };
    for (size_t first = 0; first < spans.size(); first += perMatch) {
        const int32_t start = static_cast<int32_t>(spans[first].start - src);
        const int32_t end = start + spans[first].length;
        if (!put(src + pos, start - pos)) {
            out.srcLen = global ? pos : 0;
            out.dstLen = static_cast<int32_t>(out.output.size());
            return out;
        }
        const size_t mark = out.output.size();
        for (const Piece& p : pieces) {
            bool ok = true;
            if (!p.group) {
                ok = put(templ + p.offset, static_cast<int32_t>(p.length));
            } else if (p.number >= 0 && p.number < groups && first + static_cast<size_t>(p.number) < spans.size() &&
                       first + static_cast<size_t>(p.number) < first + perMatch) {
                const MatchSpan& g = spans[first + static_cast<size_t>(p.number)];
                if (g.length > 0) ok = put(g.start, g.length);
            }
            if (!ok) {
                out.output.resize(mark);
                out.srcLen = start;
                out.dstLen = static_cast<int32_t>(mark);
                return out;
            }
        }
        pos = end;
    }
    out.srcLen = put(src + pos, length - pos) ? length : pos;
    out.dstLen = static_cast<int32_t>(out.output.size());
    return out;
}

// The parsed state holds the elements the plain parser predicts.
void checkLayout(const RegExpReplaceState* rs, const uint8_t* templ, const std::vector<Piece>& pieces) {
    const auto* base = reinterpret_cast<const uint8_t*>(rs);
    uint32_t count = 0;
    const Element* elements = nullptr;
    std::memcpy(&count, base + 4, 4);
    std::memcpy(&elements, base + 8, 8);
    expectEq(count, static_cast<long long>(pieces.size()), "elementCount");
    expect(elements == reinterpret_cast<const Element*>(base + 16), "elements point at offset 16");
    for (size_t k = 0; k < pieces.size(); ++k) {
        const Piece& p = pieces[k];
        const Element& e = elements[k];
        expectEq(e.kind, p.group ? kElementGroup : kElementText, "element kind");
        if (p.group) {
            if (p.number >= 0) expectEq(e.operand, p.number, "group number");
        } else {
            expectEq(e.operand, static_cast<long long>(p.length), "text length");
            expect(e.text == templ + p.offset, "text address");
        }
    }
}

void checkArguments(ReplaceFn replace, const ReadOnlyCopy& source, const Compiled& re, const RegExpReplaceState* rs) {
    uint8_t dst[4];
    MatchSpan spans[2];
    std::memset(dst, kCanary, sizeof dst);
    std::memset(spans, kCanary, sizeof spans);
    int32_t srcLen = 0, dstLen = 4, count = 2;
    expectEq(replace(source.data(), &srcLen, dst, &dstLen, spans, &count, re.state(), rs), StatusBadSize,
             "source length 0");
    srcLen = source.length();
    dstLen = 0;
    expectEq(replace(source.data(), &srcLen, dst, &dstLen, spans, &count, re.state(), rs), StatusBadSize,
             "capacity 0");
    dstLen = 4;
    expectEq(replace(source.data(), &srcLen, dst, &dstLen, spans, &count, re.state(), nullptr), StatusNullPointer,
             "null template state");
    expectEq(srcLen, source.length(), "srcLen written by a failed check");
    expectEq(dstLen, 4, "dstLen written by a failed check");
    expectEq(count, 2, "spanCount written by a failed check");
    expect(isCanary(dst, sizeof dst) && isCanary(spans, sizeof spans), "output written by a failed check");
    if (srcLen < 1) return;
    // A span capacity below 1 is the search's error: the source is copied.
    count = 0;
    expectEq(replace(source.data(), &srcLen, dst, &dstLen, spans, &count, re.state(), rs), StatusBadSize,
             "span capacity 0");
    const int32_t copied = std::min(source.length(), 4);
    expectEq(srcLen, copied, "srcLen after a search error");
    expectEq(dstLen, copied, "dstLen after a search error");
    expect(std::memcmp(dst, source.data(), static_cast<size_t>(copied)) == 0, "copy after a search error");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto getSize = entry<ReplaceGetSizeFn>(k_nemsRegExpReplaceGetSize);
    const auto init = entry<ReplaceInitFn>(k_nemsRegExpReplaceInit);
    const auto replace = entry<ReplaceFn>(k_nemsRegExpReplace_8u);
    const auto find = entry<FindFn>(k_nemsRegExpFind_8u);
    if (!getSize || !init || !replace || size < 6) return 0;
    const uint8_t flags = data[0], limitParam = data[1], spanByte = data[2], mode = data[5];
    const int32_t capacityWord = data[3] | (data[4] << 8);
    data += 6;
    size -= 6;
    auto field = [&](std::vector<uint8_t>& out) {
        const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
        const size_t n = zero ? static_cast<size_t>(zero - data) : size;
        out.assign(data, data + n);
        out.push_back(0);
        data += zero ? n + 1 : n;
        size -= zero ? n + 1 : n;
    };
    std::vector<uint8_t> templText, pattern;
    field(templText);
    field(pattern);
    if (templText.size() > kMaxText || pattern.size() > kMaxText || size > kMaxText) return 0;

    // Template: size, parse, layout.
    const bool nullTemplate = mode & 1;
    const ReadOnlyCopy templ(templText.data(), templText.size(), Flush::After);
    const uint8_t* templPtr = nullTemplate ? nullptr : templ.data();
    int32_t stateSize = -1;
    expectEq(getSize(templPtr, &stateSize), StatusOk, "nemsRegExpReplaceGetSize");
    expectEq(stateSize, nullTemplate ? 16 : 16 + 16 * static_cast<long long>(templText.size() - 1),
             "replacement state size");
    GuardedBuffer rsBlock(static_cast<size_t>(stateSize), Flush::After);
    auto* rs = reinterpret_cast<RegExpReplaceState*>(rsBlock.data());
    std::vector<Piece> pieces;
    const bool valid = nullTemplate || parseTemplate(templPtr, pieces);
    const Status parsed = init(templPtr, rs);
    expectEq(parsed, valid ? StatusOk : StatusRegExpBadReference, "nemsRegExpReplaceInit");
    if (!valid) return 0;
    if (nullTemplate) {
        uint32_t count = 1;
        const void* elements = &count;
        std::memcpy(&count, rsBlock.data() + 4, 4);
        std::memcpy(&elements, rsBlock.data() + 8, 8);
        expect(count == 0 && elements == nullptr, "a null template has no elements");
    } else {
        checkLayout(rs, templPtr, pieces);
    }

    char options[8];
    const bool global = flags & 0x10;
    optionText(flags, global, options);
    const Compiled re(pattern.data(), options);
    if (!re.ok()) return 0;
    const int32_t groups = re.header().groupCount;
    const int32_t format = flags & 0x20 ? 0 : 1;
    expectEq(nemsRegExpSetFormat(format, re.state()), StatusOk, "nemsRegExpSetFormat");
    setLimit(re.state(), static_cast<uint8_t>(flags >> 6), limitParam);

    const ReadOnlyCopy source(data, size, mode & 2 ? Flush::After : Flush::Before);
    if (spanByte == 0) {
        checkArguments(replace, source, re, rs);
        return 0;
    }
    const int32_t spanCapacity = spanByte < 128 ? 1 + spanByte % 8 : 1 + (spanByte - 128) * 9;
    const int32_t length = source.length();
    // Mostly a capacity near the output's size, so that the work stops at
    // every kind of boundary; sometimes any capacity up to 32 KiB.
    const int32_t capacity = capacityWord & 0x8000 ? 1 + (capacityWord & 0x7FFF)
                                                   : 1 + capacityWord % (2 * length + 16);

    GuardedBuffer dstBlock(static_cast<size_t>(capacity + kOutputCanary), Flush::After);
    std::memset(dstBlock.data(), kCanary, dstBlock.size());
    uint8_t* dst = dstBlock.data();
    const SpanArray array(spanCapacity);
    const std::vector<uint8_t> image = re.image();
    int32_t srcLen = length, dstLen = capacity, spanCount = spanCapacity;
    const Status st = replace(source.data(), &srcLen, dst, &dstLen, array.data(), &spanCount, re.state(), rs);

    expect(re.image() == image, "the replacement changed the header, nodes or pool");
    expect(isCanary(dst + capacity, kOutputCanary), "output written past the capacity");
    array.checkReserved();
    if (length < 1) {
        expectEq(st, StatusBadSize, "empty source");
        expect(srcLen == 0 && dstLen == capacity && spanCount == spanCapacity, "lengths written by a failed check");
        expect(isCanary(dst, static_cast<size_t>(capacity)), "output written by a failed check");
        return 0;
    }
    expect(st == StatusOk || st == StatusRegExpFewerSpans || st == StatusRegExpMatchLimit,
           "status outside the replacement's set");
    expect(srcLen >= 0 && srcLen <= length, "*srcLen outside [0, source length]");
    expect(dstLen >= 0 && dstLen <= capacity, "*dstLen outside [0, capacity]");

    std::vector<MatchSpan> spans;
    if (st >= 0) {
        expect(spanCount >= 0 && spanCount <= spanCapacity, "*spanCount outside [0, capacity]");
        array.checkUnwrittenFrom(spanCount);
        for (int32_t i = 0; i < spanCount; ++i) {
            expect(spanInside(array.data()[i], source.data(), length), "span outside the source");
            spans.push_back(array.data()[i]);
        }
        if (global) {
            std::vector<MatchSpan> whole;
            for (size_t i = 0; i < spans.size(); i += static_cast<size_t>(groups)) whole.push_back(spans[i]);
            checkMatchOrder(whole, source.data() + length, format);
        } else if (!spans.empty()) {
            expect(spans[0].length >= 0, "the whole match took no part");
        }
        if (!spans.empty()) expect(dstLen < capacity, "a replacement filled the whole capacity");
    }
    const Outcome want = model(source.data(), length, capacity, spans, groups, global, templ.data(), pieces);
    expectEq(srcLen, want.srcLen, "*srcLen");
    expectEq(dstLen, want.dstLen, "*dstLen");
    expect(want.output.empty() || std::memcmp(dst, want.output.data(), want.output.size()) == 0, "output bytes");

    // The search inside is nemsRegExpFind_8u's, which stores the same spans
    // where it keeps the whole match: a single search, or a pattern without
    // groups; with groups it stores each match's groups only.
    if (find == nullptr) return 0;
    const SpanArray again(spanCapacity);
    int32_t count = spanCapacity;
    const Status fst = find(source.data(), length, re.state(), again.data(), &count);
    if (!global || groups == 1) {
        expectEq(fst, st, "replacement and search statuses");
        if (st < 0) return 0;
        expectEq(count, spanCount, "replacement and search span counts");
        for (int32_t i = 0; i < count; ++i)
            expect(sameSpan(again.data()[i], spans[static_cast<size_t>(i)]), "replacement and search spans");
        return 0;
    }
    // The two stop at different matches, so their budgets may run out
    // differently: compare the matches both stored.
    if (fst < 0 || st < 0) return 0;
    const size_t perFind = static_cast<size_t>(groups - 1), perReplace = static_cast<size_t>(groups);
    for (size_t m = 0; (m + 1) * perFind <= static_cast<size_t>(count) && (m + 1) * perReplace <= spans.size(); ++m)
        for (size_t k = 0; k < perFind; ++k)
            expect(sameSpan(again.data()[m * perFind + k], spans[m * perReplace + 1 + k]),
                   "replacement and search groups");
    return 0;
}
