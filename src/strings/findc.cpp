// Single-byte search, forwards and backwards, in counted and zero-terminated
// strings.
//
// Counted strings: one kernel, written over the scan direction, compares 16
// bytes at a time against the value broadcast to all lanes.
//  - Up to 64 bytes: the half at the near end, then the half at the far end
//    (halves that overlap and never reach outside the string), or one load
//    of both ends of a string under 16 bytes.
//  - Longer: the 64 bytes at the near end (unaligned), then 64-byte blocks of
//    aligned loads, two per trip, then the 64 bytes at the far end (unaligned,
//    overlapping bytes already scanned). A byte scanned twice held no match
//    the first time, so the match met first is still the one reported.
//
// Zero-terminated strings: one pass looks for the terminator and the value
// together, reading only pages that hold bytes of the string (see
// firstStop), so a read that runs past the terminator cannot fault.
#include "strings/findc.h"

#include <emmintrin.h>

#include <cstdint>

#include "frame/simd.h"

namespace nemch {
namespace {

using namespace simd;

inline int32_t offsetOf(const uint8_t* p, const uint8_t* base) {
    return static_cast<int32_t>(p - base);
}

// The OR of the lane compares of the 64 bytes at p (16-byte aligned): not all
// zero when any of them equals the needle's byte. The loops test only this
// and find the lane afterwards.
inline __m128i blockHits(const uint8_t* p, __m128i needle) {
    const __m128i e0 = _mm_cmpeq_epi8(loadAligned(p), needle);
    const __m128i e1 = _mm_cmpeq_epi8(loadAligned(p + 16), needle);
    const __m128i e2 = _mm_cmpeq_epi8(loadAligned(p + 32), needle);
    const __m128i e3 = _mm_cmpeq_epi8(loadAligned(p + 48), needle);
    return _mm_or_si128(_mm_or_si128(e0, e1), _mm_or_si128(e2, e3));
}

// Bit i set when byte i of the 64 bytes at p (16-byte aligned) equals the
// needle's byte. Out of line: it runs once per search, and compiled apart it
// keeps the loop free of the registers the lane masks would need.
__attribute__((noinline)) uint64_t blockLaneMask(const uint8_t* p, __m128i needle) {
    return laneMask64(_mm_cmpeq_epi8(loadAligned(p), needle),
                      _mm_cmpeq_epi8(loadAligned(p + 16), needle),
                      _mm_cmpeq_epi8(loadAligned(p + 32), needle),
                      _mm_cmpeq_epi8(loadAligned(p + 48), needle));
}

// Up to 64 bytes: the half at the near end, then the half at the far end
// (two halves of 32 or 16 bytes, which overlap when the string is shorter
// than 64 or 32), or one load of both ends of a string under 16 bytes.
template <class Dir>
inline int32_t findByteShort(const uint8_t* src, int32_t len, __m128i needle) {
    const uint8_t* const end = src + len;
    if (len >= 32) {
        const uint8_t* half = Dir::block(Dir::start(src, end), 32);
        if (const uint32_t m = equalMask32(half, needle)) return offsetOf(half, src) + Dir::pick(m);
        half = Dir::lastBlock(src, end, 32);
        if (const uint32_t m = equalMask32(half, needle)) return offsetOf(half, src) + Dir::pick(m);
        return -1;
    }
    if (len >= 16) {
        const uint8_t* half = Dir::block(Dir::start(src, end), 16);
        if (const uint32_t m = equalMask(loadUnaligned(half), needle))
            return offsetOf(half, src) + Dir::pick(m);
        half = Dir::lastBlock(src, end, 16);
        if (const uint32_t m = equalMask(loadUnaligned(half), needle))
            return offsetOf(half, src) + Dir::pick(m);
        return -1;
    }
    // Lanes past the string hold zeros, which must not count for the value 0.
    const uint32_t m = equalMask(loadUpTo16(src, len), needle) & ((1u << len) - 1);
    return m ? Dir::pick(m) : -1;
}

// More than 64 bytes. Out of line, so that the short path stays small where
// it is inlined.
template <class Dir>
__attribute__((noinline)) int32_t findByteLong(const uint8_t* src, int32_t len, __m128i needle) {
    const uint8_t* const end = src + len;
    const uint8_t* cursor = Dir::start(src, end);
    const uint8_t* edge = Dir::block(cursor, 64);
    if (const uint64_t m = equalMask64(edge, needle)) return offsetOf(edge, src) + Dir::pick(m);

    // On to the 16-byte boundary behind the edge block's inner end.
    cursor = Dir::alignBehind(Dir::advance(cursor, 64));
    const uint8_t* const pairsEnd =
        Dir::advance(cursor, Dir::left(cursor, src, end) & ~intptr_t{127});
    for (; cursor != pairsEnd; cursor = Dir::advance(cursor, 128)) {
        const uint8_t* const nearBlock = Dir::block(cursor, 64);
        const uint8_t* const farBlock = Dir::block(Dir::advance(cursor, 64), 64);
        const __m128i nearHits = blockHits(nearBlock, needle);
        const __m128i farHits = blockHits(farBlock, needle);
        if (!anyLane(_mm_or_si128(nearHits, farHits))) continue;
        const uint8_t* const hit = anyLane(nearHits) ? nearBlock : farBlock;
        return offsetOf(hit, src) + Dir::pick(blockLaneMask(hit, needle));
    }
    if (Dir::left(cursor, src, end) >= 64) {
        const uint8_t* const block = Dir::block(cursor, 64);
        if (const uint64_t m = blockLaneMask(block, needle)) return offsetOf(block, src) + Dir::pick(m);
        cursor = Dir::advance(cursor, 64);
    }
    if (Dir::left(cursor, src, end) == 0) return -1;
    edge = Dir::lastBlock(src, end, 64);
    if (const uint64_t m = equalMask64(edge, needle)) return offsetOf(edge, src) + Dir::pick(m);
    return -1;
}

template <class Dir>
inline int32_t findByte(const uint8_t* src, int32_t len, uint8_t value) {
    const __m128i needle = broadcast(value);
    return len <= 64 ? findByteShort<Dir>(src, len, needle) : findByteLong<Dir>(src, len, needle);
}

// ---- Zero-terminated strings --------------------------------------------------

// Zero in the lanes of bytes that end the scan: the zero byte and, when
// kWithValue, the value (x ^ value is zero exactly there, and min keeps a
// zero from either side).
template <bool kWithValue>
inline __m128i stopLanes(__m128i bytes, __m128i needle) {
    return kWithValue ? _mm_min_epu8(bytes, _mm_xor_si128(needle, bytes)) : bytes;
}

// Offset from s of the first byte that is zero or, when kWithValue, equals
// value; limit when none of the first limit bytes is. Every read lies in a
// page that holds bytes of the string: the first 64 bytes unaligned when
// they lie in the first byte's page (16, then 48 more), else the aligned
// 16-byte blocks up to that page's end; then aligned 64-byte lines. A read
// that runs past the terminator thus stays in the terminator's page; lanes
// before s and after the terminator never count.
// Inlined only into the kernels below, which are kept out of the sanitizer's
// instrumentation as it is.
template <bool kWithValue>
__attribute__((always_inline, no_sanitize_address))  // reads past the terminator, in its page
inline int64_t firstStop(const uint8_t* s, uint8_t value, int64_t limit) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i needle = broadcast(value);
    // The loads are written out here rather than through the helpers, so that
    // no instrumented function performs them.
    int64_t stop;
    const __m128i* line;
    if (inOnePage(s, 64)) {
        const __m128i* const p = reinterpret_cast<const __m128i*>(s);
        const uint32_t first =
            laneMask(_mm_cmpeq_epi8(stopLanes<kWithValue>(_mm_loadu_si128(p), needle), zero));
        if (first != 0) {
            stop = lowestLane(first);
            goto found;
        }
        const uint64_t next =
            laneMask64(_mm_setzero_si128(),
                       _mm_cmpeq_epi8(stopLanes<kWithValue>(_mm_loadu_si128(p + 1), needle), zero),
                       _mm_cmpeq_epi8(stopLanes<kWithValue>(_mm_loadu_si128(p + 2), needle), zero),
                       _mm_cmpeq_epi8(stopLanes<kWithValue>(_mm_loadu_si128(p + 3), needle), zero));
        if (next != 0) {
            stop = lowestLane64(next);
            goto found;
        }
        line = reinterpret_cast<const __m128i*>(alignDown<64>(s + 64));
    } else {
        // The page ends within 64 bytes, at the end of a line.
        const auto* block = reinterpret_cast<const __m128i*>(alignDown<16>(s));
        const int32_t skipped = static_cast<int32_t>(s - reinterpret_cast<const uint8_t*>(block));
        const uint32_t first =
            laneMask(_mm_cmpeq_epi8(stopLanes<kWithValue>(*block, needle), zero)) >> skipped;
        if (first != 0) {
            stop = lowestLane(first);
            goto found;
        }
        for (++block; (reinterpret_cast<uintptr_t>(block) & 63) != 0; ++block) {
            const uint32_t m = laneMask(_mm_cmpeq_epi8(stopLanes<kWithValue>(*block, needle), zero));
            if (m != 0) {
                stop = reinterpret_cast<const uint8_t*>(block) - s + lowestLane(m);
                goto found;
            }
        }
        line = block;
    }
    {
        // Lines from the limit on are not read (limit is below 2^31, so the
        // sum stays far from the end of the address space).
        const uintptr_t end = reinterpret_cast<uintptr_t>(s) + static_cast<uintptr_t>(limit);
        __m128i t0, t1, t2, t3;
        // Up to a 128-byte boundary one line, then two per trip: a pair of
        // lines from such a boundary lies in one page too.
        if ((reinterpret_cast<uintptr_t>(line) & 64) != 0) {
            if (reinterpret_cast<uintptr_t>(line) >= end) return limit;
            t0 = stopLanes<kWithValue>(line[0], needle);
            t1 = stopLanes<kWithValue>(line[1], needle);
            t2 = stopLanes<kWithValue>(line[2], needle);
            t3 = stopLanes<kWithValue>(line[3], needle);
            const __m128i least = _mm_min_epu8(_mm_min_epu8(t0, t1), _mm_min_epu8(t2, t3));
            if (anyLane(_mm_cmpeq_epi8(least, zero))) goto inLine;
            line += 4;
        }
        for (;; line += 8) {
            if (reinterpret_cast<uintptr_t>(line) >= end) return limit;
            t0 = stopLanes<kWithValue>(line[0], needle);
            t1 = stopLanes<kWithValue>(line[1], needle);
            t2 = stopLanes<kWithValue>(line[2], needle);
            t3 = stopLanes<kWithValue>(line[3], needle);
            const __m128i t4 = stopLanes<kWithValue>(line[4], needle);
            const __m128i t5 = stopLanes<kWithValue>(line[5], needle);
            const __m128i t6 = stopLanes<kWithValue>(line[6], needle);
            const __m128i t7 = stopLanes<kWithValue>(line[7], needle);
            const __m128i low = _mm_min_epu8(_mm_min_epu8(t0, t1), _mm_min_epu8(t2, t3));
            const __m128i high = _mm_min_epu8(_mm_min_epu8(t4, t5), _mm_min_epu8(t6, t7));
            if (__builtin_expect(!anyLane(_mm_cmpeq_epi8(_mm_min_epu8(low, high), zero)), 1)) continue;
            if (!anyLane(_mm_cmpeq_epi8(low, zero))) {
                line += 4;
                t0 = t4;
                t1 = t5;
                t2 = t6;
                t3 = t7;
            }
            break;
        }
    inLine:
        stop = reinterpret_cast<const uint8_t*>(line) - s +
               lowestLane64(laneMask64(_mm_cmpeq_epi8(t0, zero), _mm_cmpeq_epi8(t1, zero),
                                       _mm_cmpeq_epi8(t2, zero), _mm_cmpeq_epi8(t3, zero)));
    }
found:
    return stop < limit ? stop : limit;
}

}  // namespace

namespace detail {

__attribute__((no_sanitize_address))  // reads past the terminator within its page, by design
ZeroTerminatedFind findByteZeroTerminated(const uint8_t* s, uint8_t value, int64_t limit) {
    const int64_t stop = firstStop<true>(s, value, limit);
    if (stop >= limit || s[stop] == 0) return {-1, stop};
    // The value comes first; the length is still needed, and the terminator
    // is often among the next 16 bytes.
    const uint8_t* const rest = s + stop + 1;
    int64_t restLength;
    const uint32_t zeros =
        inOnePage(rest, 16)
            ? laneMask(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rest)),
                                      _mm_setzero_si128()))
            : 0;
    if (zeros != 0)
        restLength = lowestLane(zeros);
    else
        restLength = firstStop<false>(rest, 0, limit - stop - 1);
    const int64_t length = stop + 1 + restLength;
    return {stop, length < limit ? length : limit};
}

int32_t findByteForward(const uint8_t* src, int32_t len, uint8_t value) {
    return findByte<Forward>(src, len, value);
}

int32_t findByteBackward(const uint8_t* src, int32_t len, uint8_t value) {
    return findByte<Backward>(src, len, value);
}

__attribute__((no_sanitize_address))  // reads past the terminator within its page, by design
int64_t measureZeroTerminated(const uint8_t* s, int64_t limit) {
    return firstStop<false>(s, 0, limit);
}

}  // namespace detail

Status nemsFindC_8u_impl(const uint8_t* src, int32_t srcLen, uint8_t value, int32_t* index) {
    if (!src || !index) return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    *index = findByte<Forward>(src, srcLen, value);
    return StatusOk;
}

Status nemsFindRevC_8u_impl(const uint8_t* src, int32_t srcLen, uint8_t value, int32_t* index) {
    if (!src || !index) return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    *index = findByte<Backward>(src, srcLen, value);
    return StatusOk;
}

Status nemsFindC_Z_8u_impl(const uint8_t* src, uint8_t value, int32_t* index) {
    if (!src || !index) return StatusNullPointer;
    constexpr int64_t kLimit = kMaxZeroTerminatedLength;
    if (value == 0) {
        const int64_t n = detail::measureZeroTerminated(src, kLimit);
        if (n >= kLimit) return StatusBadLength;
        *index = static_cast<int32_t>(n);
        return StatusOk;
    }
    const detail::ZeroTerminatedFind scan = detail::findByteZeroTerminated(src, value, kLimit);
    if (scan.length >= kLimit) return StatusBadLength;
    *index = static_cast<int32_t>(scan.found);
    return StatusOk;
}

}  // namespace nemch
