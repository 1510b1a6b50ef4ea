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
//    one, and after an empty match only a one-byte match at the same place;
//  - the first match of the global search is the single search's match;
//  - on a subject without bytes above 0x7F both formats give the same result;
//  - the search leaves the header, nodes and literal pool as compiled.
//
// The search is called through its entry-table slot, so the target builds and
// does nothing until the library provides it.
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "guarded.h"
#include "nemch.h"
#include "regexp/state.h"

extern "C" void* nemchEntryTable[46];

namespace {

using testsupport::Flush;
using testsupport::GuardedBuffer;

enum Slot : int {
#define NEMCH_EXPORT(slot, name) k_##name = slot,
#define NEMCH_RESERVED(slot, name) k_##name = slot,
#include "frame/exports.inc"
#undef NEMCH_EXPORT
#undef NEMCH_RESERVED
};

using FindFn = Status (*)(const uint8_t*, int32_t, RegExpState*, MatchSpan*, int32_t*);
static_assert(std::is_same_v<FindFn, decltype(&::nemsRegExpFind_8u)>);

FindFn findEntry() { return reinterpret_cast<FindFn>(nemchEntryTable[k_nemsRegExpFind_8u]); }

[[noreturn]] void fail(const char* what, long long got, long long want) {
    std::fprintf(stderr, "fuzz_regexp_search: %s: got %lld, expected %lld\n", what, got, want);
    std::abort();
}
void expect(bool ok, const char* what) {
    if (!ok) fail(what, 0, 1);
}
void expectEq(long long got, long long want, const char* what) {
    if (got != want) fail(what, got, want);
}

constexpr uint8_t kCanary = 0xA5;
constexpr size_t kMaxPattern = 4096;
constexpr size_t kMaxSubject = 8192;

bool isCanary(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != kCanary) return false;
    return true;
}

// A copy of the subject in read-only pages against a guard page.
class Subject {
public:
    Subject(const uint8_t* bytes, size_t len, Flush flush) : buf_(len, flush) {
        if (len == 0) return;
        std::memcpy(buf_.data(), bytes, len);
        const size_t page = testsupport::pageSize();
        const auto first = reinterpret_cast<uintptr_t>(buf_.data()) / page * page;
        const auto last = (reinterpret_cast<uintptr_t>(buf_.data()) + len + page - 1) / page * page;
        if (mprotect(reinterpret_cast<void*>(first), last - first, PROT_READ) != 0) std::abort();
    }
    const uint8_t* data() const { return buf_.data(); }
    int32_t length() const { return static_cast<int32_t>(buf_.size()); }

private:
    GuardedBuffer buf_;
};

// A compiled pattern in a block that ends flush against a guard page.
class Compiled {
public:
    Compiled(const uint8_t* pattern, const char* options) {
        int32_t size = 0;
        expectEq(nemsRegExpGetSize(pattern, &size), StatusOk, "nemsRegExpGetSize");
        block_ = std::make_unique<GuardedBuffer>(static_cast<size_t>(size), Flush::After);
        state_ = reinterpret_cast<RegExpState*>(block_->data());
        int32_t offset = -1;
        ok_ = nemsRegExpInit(pattern, options, state_, &offset) == StatusOk;
    }
    bool ok() const { return ok_; }
    RegExpState* state() const { return state_; }
    const nemch::StateHeader& header() const { return state_->header; }
    // The header, nodes and pool: everything but the two work areas.
    std::vector<uint8_t> image() const {
        const uint8_t* base = block_->data();
        std::vector<uint8_t> v(base, base + nemch::kHeaderSize);
        v.insert(v.end(), base + nemch::kNodeArrayOffset, base + block_->size());
        return v;
    }

private:
    std::unique_ptr<GuardedBuffer> block_;
    RegExpState* state_ = nullptr;
    bool ok_ = false;
};

struct Result {
    Status status;
    int32_t count;
    std::vector<MatchSpan> spans;  // the count stored, for a status that is not an error
};

// Whether the span is a non-participating group or lies inside the subject.
bool spanInside(const MatchSpan& s, const Subject& subject) {
    if (s.length == -1) return s.start == nullptr;
    if (s.length < 0 || s.start == nullptr) return false;
    const uint8_t* begin = subject.data();
    return s.start >= begin && s.start <= begin + subject.length() &&
           s.length <= begin + subject.length() - s.start;
}

// One search with the array checks that hold for every mode.
Result search(const Subject& subject, const Compiled& re, int32_t capacity) {
    GuardedBuffer spanBuf(sizeof(MatchSpan) * static_cast<size_t>(capacity), Flush::After);
    std::memset(spanBuf.data(), kCanary, spanBuf.size());
    auto* spans = reinterpret_cast<MatchSpan*>(spanBuf.data());
    const std::vector<uint8_t> before = re.image();
    int32_t count = capacity;
    const Status st = findEntry()(subject.data(), subject.length(), re.state(), spans, &count);
    expect(st == StatusOk || st == StatusRegExpFewerSpans || st == StatusRegExpMatchLimit,
           "status outside the search's set");
    expect(re.image() == before, "the search changed the header, nodes or pool");
    for (int32_t i = 0; i < capacity; ++i)
        expect(isCanary(&spans[i].reserved, sizeof spans[i].reserved), "reserved field written");
    Result r{st, count, {}};
    if (st < 0) return r;
    expect(count >= 0 && count <= capacity, "count outside [0, capacity]");
    for (int32_t i = count; i < capacity; ++i)
        expect(isCanary(&spans[i], sizeof spans[i]), "span written past the count");
    for (int32_t i = 0; i < count; ++i) {
        expect(spanInside(spans[i], subject), "span outside the subject");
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

void checkGlobal(const Result& r, int32_t capacity, int32_t groups) {
    if (r.status == StatusRegExpMatchLimit) {
        expectEq(r.count, capacity, "a global search that hit the limit keeps the count");
        return;
    }
    const int32_t perMatch = groups == 1 ? 1 : groups - 1;
    if (r.status == StatusRegExpFewerSpans)
        expect(r.count >= 1 && r.count < perMatch, "fewer spans with a whole match stored");
    else
        expect(r.count == 0 || r.count >= perMatch, "StatusOk with part of one match");
    if (groups != 1) return;
    // Whole matches: in order, none before the end of the previous one; after
    // an empty match only the one-byte retry may start at the same place.
    for (size_t i = 0; i < r.spans.size(); ++i) {
        const MatchSpan& s = r.spans[i];
        expect(s.length >= 0, "a whole match took no part");
        if (i == 0) continue;
        const MatchSpan& p = r.spans[i - 1];
        expect(s.start >= p.start + p.length, "match before the end of the previous one");
        if (p.length == 0 && s.start == p.start) expectEq(s.length, 1, "retry after an empty match");
    }
}

bool sameSpan(const MatchSpan& a, const MatchSpan& b) { return a.start == b.start && a.length == b.length; }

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

void setLimit(const Compiled& re, uint8_t kind, uint8_t param) {
    int32_t limit = nemch::kDefaultMatchLimit;
    switch (kind) {
    case 0: case 1: return;  // the default, as compiled
    case 2: limit = param; break;  // tiny, 0 included
    default: limit = param < 128 ? param * 100 : (param - 127) * 20000; break;  // up to 2.56 million
    }
    expectEq(nemsRegExpSetMatchLimit(limit, re.state()), StatusOk, "nemsRegExpSetMatchLimit");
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
    size_t n = 0;
    for (int bit = 0; bit < 4; ++bit)
        if (flags & (1 << bit)) options[n++] = "smix"[bit];
    options[n] = 0;
    Compiled single(pattern.data(), options);
    if (!single.ok()) return 0;  // compile errors are the compiler fuzzer's
    options[n] = 'g';
    options[n + 1] = 0;
    Compiled global(pattern.data(), options);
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
    for (const Compiled* re : {&single, &global}) {
        expectEq(nemsRegExpSetFormat(format, re->state()), StatusOk, "nemsRegExpSetFormat");
        setLimit(*re, static_cast<uint8_t>(flags >> 6), limitParam);
    }
    const Result one = search(subject, single, capacity);
    checkSingle(one, capacity, groups);
    const Result all = search(subject, global, capacity);
    checkGlobal(all, capacity, groups);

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
    if (std::all_of(subjectBytes, subjectBytes + subjectLength, [](uint8_t b) { return b < 0x80; })) {
        for (const Compiled* re : {&single, &global})
            expectEq(nemsRegExpSetFormat(1 - format, re->state()), StatusOk, "nemsRegExpSetFormat");
        expect(sameResult(search(subject, single, capacity), one), "formats differ over ASCII (single)");
        expect(sameResult(search(subject, global, capacity), all), "formats differ over ASCII (global)");
    }
    return 0;
}
