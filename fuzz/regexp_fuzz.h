// Pieces the regular-expression search and replacement fuzzers share: guarded
// read-only inputs, a compiled pattern in a guarded block, span checks and the
// match-limit choice.
#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "guarded.h"
#include "nemch.h"
#include "regexp/state.h"
#include "regexp/utf8.h"

extern "C" void* nemchEntryTable[46];

namespace regexpfuzz {

using testsupport::Flush;
using testsupport::GuardedBuffer;

enum Slot : int {
#define NEMCH_EXPORT(slot, name) k_##name = slot,
#define NEMCH_RESERVED(slot, name) k_##name = slot,
#include "frame/exports.inc"
#undef NEMCH_EXPORT
#undef NEMCH_RESERVED
};

// The implementation behind an export's slot, null while the slot is empty.
template <class Fn>
Fn entry(Slot slot) {
    return reinterpret_cast<Fn>(nemchEntryTable[slot]);
}

[[noreturn]] inline void fail(const char* what, long long got, long long want) {
    std::fprintf(stderr, "fuzz: %s: got %lld, expected %lld\n", what, got, want);
    std::abort();
}
inline void expect(bool ok, const char* what) {
    if (!ok) fail(what, 0, 1);
}
inline void expectEq(long long got, long long want, const char* what) {
    if (got != want) fail(what, got, want);
}

inline constexpr uint8_t kCanary = 0xA5;

inline bool isCanary(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != kCanary) return false;
    return true;
}

// A copy of some bytes in read-only pages against a guard page: a read past
// either end (on the guarded side) or any write faults.
class ReadOnlyCopy {
public:
    ReadOnlyCopy(const uint8_t* bytes, size_t len, Flush flush) : buf_(len, flush) {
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

// A compiled pattern in a block of the reported size that ends flush against a
// guard page.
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

// A span array of `capacity` records filled with the canary, ending flush
// against a guard page.
class SpanArray {
public:
    explicit SpanArray(int32_t capacity)
        : capacity_(capacity), buf_(sizeof(MatchSpan) * static_cast<size_t>(capacity), Flush::After) {
        std::memset(buf_.data(), kCanary, buf_.size());
    }
    MatchSpan* data() const { return reinterpret_cast<MatchSpan*>(buf_.data()); }
    // No reserved field written, at any status.
    void checkReserved() const {
        for (int32_t i = 0; i < capacity_; ++i)
            expect(isCanary(&data()[i].reserved, sizeof data()[i].reserved), "reserved field written");
    }
    // Nothing written from record `count` on.
    void checkUnwrittenFrom(int32_t count) const {
        for (int32_t i = count; i < capacity_; ++i)
            expect(isCanary(&data()[i], sizeof(MatchSpan)), "span written past the count");
    }

private:
    int32_t capacity_;
    GuardedBuffer buf_;
};

// Whether the span is a non-participating group or lies inside the subject.
inline bool spanInside(const MatchSpan& s, const uint8_t* begin, int32_t length) {
    if (s.length == -1) return s.start == nullptr;
    if (s.length < 0 || s.start == nullptr) return false;
    return s.start >= begin && s.start <= begin + length && s.length <= begin + length - s.start;
}

inline bool sameSpan(const MatchSpan& a, const MatchSpan& b) {
    return a.start == b.start && a.length == b.length;
}

// Whole matches of a global search over [begin, end): each takes part, none
// starts before the end of the previous one, and after an empty match only
// the retry for one character (one byte in format 0, one UTF-8 sequence in
// format 1, or one byte where the window ends inside it) may start at the
// same place.
inline void checkMatchOrder(const std::vector<MatchSpan>& whole, const uint8_t* end, int32_t format) {
    for (size_t i = 0; i < whole.size(); ++i) {
        const MatchSpan& s = whole[i];
        expect(s.length >= 0, "a whole match took no part");
        if (i == 0) continue;
        const MatchSpan& p = whole[i - 1];
        expect(s.start >= p.start + p.length, "match before the end of the previous one");
        if (p.length != 0 || s.start != p.start) continue;
        const int32_t one = format == nemch::kFormatUtf8
                                ? nemch::utf8SequenceLength(s.start, static_cast<int32_t>(end - s.start))
                                : 1;
        expect(s.length == one || s.length == 1, "retry after an empty match longer than one character");
    }
}

// Mostly the default limit, sometimes a tiny one (0 included), sometimes a
// large one (up to 2.56 million steps, bounded so an input stays quick).
// Returns the limit in force.
inline int32_t setLimit(RegExpState* state, uint8_t kind, uint8_t param) {
    int32_t limit = nemch::kDefaultMatchLimit;
    switch (kind & 3) {
    case 0: case 1: return limit;
    case 2: limit = param; break;
    default: limit = param < 128 ? param * 100 : (param - 127) * 800; break;
    }
    expectEq(nemsRegExpSetMatchLimit(limit, state), StatusOk, "nemsRegExpSetMatchLimit");
    return limit;
}

// The option letters of bits 0-3 (s, m, i, x), and g when asked.
inline void optionText(uint8_t bits, bool global, char out[8]) {
    size_t n = 0;
    for (int bit = 0; bit < 4; ++bit)
        if (bits & (1 << bit)) out[n++] = "smix"[bit];
    if (global) out[n++] = 'g';
    out[n] = 0;
}

}  // namespace regexpfuzz
