// Search fuzzer for nemsRegExpFind_8u. Input:
//   byte 0   bit 0 s, bit 1 m, bit 2 i, bit 3 x; bit 4 format 0 (single bytes)
//            instead of 1 (UTF-8); bit 5 subject flush after a guard page
//            instead of before one; bits 6-7 the kind of match limit
//   byte 1   match-limit parameter
//   byte 2   span capacity (0 tests the argument checks)
//   then     the pattern up to a zero byte, then the subject (the rest)
//
// The pattern is compiled twice, without and with option g, and both states
// search the same subject. The subject lies in read-only pages flush against
// an inaccessible page, the span array ends flush against one and is filled
// with a canary, and the state block ends flush against one. Checked:
//  - only the statuses the search may return come back;
//  - stored spans lie inside the subject or are non-participating groups
//    (null, -1); the whole match of a single search participates;
//  - nothing is written to the spans past the count, nor to a reserved field;
//  - the count agrees with the status and the group count;
//  - a global search reports its matches in order, each after the previous
//    one, and after an empty match only a one-character match at the same
//    place;
//  - the first match of the global search is the single search's match;
//  - on a subject without bytes above 0x7F both formats give the same result;
//  - the search leaves the header, nodes and literal pool as compiled.
//
// The search is called through its entry-table slot, so the target builds and
// does nothing until the library provides it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "regexp_fuzz.h"

namespace {

using namespace regexpfuzz;

using FindFn = Status (*)(const uint8_t*, int32_t, RegExpState*, MatchSpan*, int32_t*);
static_assert(std::is_same_v<FindFn, decltype(&::nemsRegExpFind_8u)>);

FindFn findEntry() { return entry<FindFn>(k_nemsRegExpFind_8u); }

constexpr size_t kMaxPattern = 4096;
constexpr size_t kMaxSubject = 8192;

using Subject = ReadOnlyCopy;

struct Result {
    Status status;
    int32_t count;
    std::vector<MatchSpan> spans;  // the count stored, for a status that is not an error
};

// One search with the array checks that hold for every mode.
Result search(const Subject& subject, const Compiled& re, int32_t capacity) {
    const SpanArray array(capacity);
    MatchSpan* spans = array.data();
    const std::vector<uint8_t> before = re.image();
    int32_t count = capacity;
    const Status st = findEntry()(subject.data(), subject.length(), re.state(), spans, &count);
    expect(st == StatusOk || st == StatusRegExpFewerSpans || st == StatusRegExpMatchLimit,
           "status outside the search's set");
    expect(re.image() == before, "the search changed the header, nodes or pool");
    array.checkReserved();
    Result r{st, count, {}};
    if (st < 0) return r;
    expect(count >= 0 && count <= capacity, "count outside [0, capacity]");
    array.checkUnwrittenFrom(count);
    for (int32_t i = 0; i < count; ++i) {
        expect(spanInside(spans[i], subject.data(), subject.length()), "span outside the subject");
        r.spans.push_back(spans[i]);
    }
    return r;
}

void checkSingle(const Result& r, int32_t capacity, int32_t groups) {
    if (r.status == StatusRegExpMatchLimit) {
        expect(r.count == 0 || r.count == std::min(capacity, groups), "count after the match limit");
        return;
    }
    if (r.status == StatusRegExpFewerSpans)
        expect(r.count == capacity && capacity < groups, "fewer spans without a short array");
    else
        expect(r.count == 0 || r.count == groups, "a single match stores every group");
    if (r.count > 0) expect(r.spans[0].length >= 0, "the whole match took no part");
}

void checkGlobal(const Result& r, int32_t capacity, int32_t groups, const Subject& subject, int32_t format) {
    if (r.status == StatusRegExpMatchLimit) {
        expectEq(r.count, capacity, "a global search that hit the limit keeps the count");
        return;
    }
    const int32_t perMatch = groups == 1 ? 1 : groups - 1;
    if (r.status == StatusRegExpFewerSpans)
        expect(r.count >= 1 && r.count < perMatch, "fewer spans with a whole match stored");
    else
        expect(r.count == 0 || r.count >= perMatch, "StatusOk with part of one match");
    if (groups == 1) checkMatchOrder(r.spans, subject.data() + subject.length(), format);
}

bool sameResult(const Result& a, const Result& b) {
    if (a.status != b.status || a.count != b.count) return false;
    if (a.status < 0) return true;
    for (size_t i = 0; i < a.spans.size(); ++i)
        if (!sameSpan(a.spans[i], b.spans[i])) return false;
    return true;
}

// Argument checks, in their order: nothing may be written when one fails.
void checkArguments(const Subject& subject, const Compiled& re) {
    MatchSpan spans[2];
    std::memset(spans, kCanary, sizeof spans);
    const FindFn find = findEntry();
    int32_t count = 0;
    expectEq(find(subject.data(), -1, re.state(), spans, &count), StatusBadLength, "negative length first");
    expectEq(count, 0, "count written by a failed check");
    expectEq(find(subject.data(), subject.length(), re.state(), spans, &count), StatusBadSize, "capacity 0");
    count = -5;
    expectEq(find(subject.data(), subject.length(), re.state(), spans, &count), StatusBadSize, "capacity -5");
    expectEq(count, -5, "count written by a failed check");
    count = 2;
    expectEq(find(subject.data(), subject.length(), re.state(), nullptr, &count), StatusNullPointer, "null spans");
    expectEq(find(nullptr, -1, re.state(), spans, &count), StatusNullPointer, "null subject first");
    // A block without the signature.
    std::vector<uint64_t> raw(nemch::kStateSizeBase / 8 + 1, 0);
    expectEq(find(subject.data(), subject.length(), reinterpret_cast<RegExpState*>(raw.data()), spans, &count),
             StatusRegExpBadState, "state without the signature");
    expectEq(count, 2, "count written by a failed check");
    expect(isCanary(spans, sizeof spans), "spans written by a failed check");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (findEntry() == nullptr || size < 3) return 0;
    const uint8_t flags = data[0], limitParam = data[1], capacityByte = data[2];
    data += 3;
    size -= 3;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t patternLength = zero ? static_cast<size_t>(zero - data) : size;
    const uint8_t* subjectBytes = zero ? zero + 1 : data + size;
    const size_t subjectLength = size - (static_cast<size_t>(subjectBytes - data));
    if (patternLength > kMaxPattern || subjectLength > kMaxSubject) return 0;

    std::vector<uint8_t> pattern(data, data + patternLength);
    pattern.push_back(0);
    char options[8];
    optionText(flags, false, options);
    const Compiled single(pattern.data(), options);
    if (!single.ok()) return 0;  // compile errors are the compiler fuzzer's
    optionText(flags, true, options);
    const Compiled global(pattern.data(), options);
    expect(global.ok(), "option g changed whether the pattern compiles");
    const int32_t groups = single.header().groupCount;
    expectEq(global.header().groupCount, groups, "option g changed the group count");

    const Subject subject(subjectBytes, subjectLength, flags & 0x20 ? Flush::Before : Flush::After);
    if (capacityByte == 0) {
        checkArguments(subject, single);
        return 0;
    }
    const int32_t capacity = capacityByte < 128 ? 1 + capacityByte % 8 : 1 + (capacityByte - 128) * 9;

    const int32_t format = flags & 0x10 ? 0 : 1;
    int32_t limit = 0;
    for (const Compiled* re : {&single, &global}) {
        expectEq(nemsRegExpSetFormat(format, re->state()), StatusOk, "nemsRegExpSetFormat");
        limit = setLimit(re->state(), static_cast<uint8_t>(flags >> 6), limitParam);
    }
    const Result one = search(subject, single, capacity);
    checkSingle(one, capacity, groups);
    const Result all = search(subject, global, capacity);
    checkGlobal(all, capacity, groups, subject, format);

    // The first call of the global search is the single search's, except for
    // the literal-alternation shortcut, which finds a literal at any byte
    // while a UTF-8 search starts only at whole characters.
    const bool shortcut = single.header().patternShape == nemch::ShapeLiteralAlternation && format == 1;
    if (one.status >= 0 && all.status >= 0 && !shortcut) {
        expectEq(all.count > 0, one.count > 0, "global and single search disagree on a match");
        const size_t skip = groups == 1 ? 0 : 1;
        for (size_t i = 0; i + skip < one.spans.size() && i < all.spans.size() && i + skip < size_t(groups); ++i)
            expect(sameSpan(all.spans[i], one.spans[i + skip]), "first global match differs from the single one");
    }

    // Over ASCII bytes a UTF-8 search steps exactly as a byte search does.
    // Not compared under a tiny limit: the two formats may spend the first few
    // steps of the budget differently.
    if (limit >= 64 && std::all_of(subjectBytes, subjectBytes + subjectLength, [](uint8_t b) { return b < 0x80; })) {
        for (const Compiled* re : {&single, &global})
            expectEq(nemsRegExpSetFormat(1 - format, re->state()), StatusOk, "nemsRegExpSetFormat");
        expect(sameResult(search(subject, single, capacity), one), "formats differ over ASCII (single)");
        expect(sameResult(search(subject, global, capacity), all), "formats differ over ASCII (global)");
    }
    return 0;
}
