// Single-byte search, forwards and backwards, in counted and zero-terminated
// strings.
//
// Counted strings: one kernel, written over the scan direction, compares 16
// bytes at a time against the value broadcast to all lanes.
//  - Up to 64 bytes: loads taken from both ends of the string, which overlap
//    and never reach outside it, give the match mask of every byte at once.
//  - Longer: the 64 bytes at the near end (unaligned), then 64-byte blocks of
//    aligned loads, two per trip, then the 64 bytes at the far end (unaligned,
//    overlapping bytes already scanned). A byte scanned twice held no match
//    the first time, so the match met first is still the one reported.
//
// Zero-terminated strings: aligned 64-byte lines from the line that holds the
// first byte, looking for the terminator and the value in one pass. An
// aligned line never crosses a page, so reading all of it cannot fault even
// where it runs past the terminator; lanes before the string and after the
// terminator never count.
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

template <class Dir>
int32_t findByte(const uint8_t* src, int32_t len, uint8_t value) {
    const __m128i needle = broadcast(value);
    if (len <= 64) {
        const uint64_t m = equalMaskUpTo64(src, len, needle);
        return m ? Dir::pick(m) : -1;
    }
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

// ---- Zero-terminated strings --------------------------------------------------

// Zero in the lanes of bytes that end the scan: the zero byte and, when
// kWithValue, the value (x ^ value is zero exactly there, and min keeps a
// zero from either side).
template <bool kWithValue>
inline __m128i stopLanes(__m128i bytes, __m128i needle) {
    return kWithValue ? _mm_min_epu8(_mm_xor_si128(bytes, needle), bytes) : bytes;
}

// Offset from s of the first byte that is zero or, when kWithValue, equals
// value; limit when none of the first limit bytes is. Reads the aligned
// 64-byte lines that hold those bytes, and no other line.
template <bool kWithValue>
__attribute__((no_sanitize_address))  // reads the terminator's line past its end, by design
int64_t firstStop(const uint8_t* s, uint8_t value, int64_t limit) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i needle = broadcast(value);
    // The loads are written out here rather than through the helpers, so that
    // no instrumented function performs them.
    const auto* line = reinterpret_cast<const __m128i*>(alignDown<64>(s));
    const int64_t skipped = s - reinterpret_cast<const uint8_t*>(line);

    uint64_t m = laneMask64(_mm_cmpeq_epi8(stopLanes<kWithValue>(line[0], needle), zero),
                            _mm_cmpeq_epi8(stopLanes<kWithValue>(line[1], needle), zero),
                            _mm_cmpeq_epi8(stopLanes<kWithValue>(line[2], needle), zero),
                            _mm_cmpeq_epi8(stopLanes<kWithValue>(line[3], needle), zero)) >>
                 skipped;
    int64_t at = 0;  // offset from s of the line's first byte that counts
    if (m == 0) {
        for (at = 64 - skipped;; at += 64) {
            if (at >= limit) return limit;
            line += 4;
            const __m128i t0 = stopLanes<kWithValue>(line[0], needle);
            const __m128i t1 = stopLanes<kWithValue>(line[1], needle);
            const __m128i t2 = stopLanes<kWithValue>(line[2], needle);
            const __m128i t3 = stopLanes<kWithValue>(line[3], needle);
            const __m128i least = _mm_min_epu8(_mm_min_epu8(t0, t1), _mm_min_epu8(t2, t3));
            if (!anyLane(_mm_cmpeq_epi8(least, zero))) continue;
            m = laneMask64(_mm_cmpeq_epi8(t0, zero), _mm_cmpeq_epi8(t1, zero),
                           _mm_cmpeq_epi8(t2, zero), _mm_cmpeq_epi8(t3, zero));
            break;
        }
    }
    const int64_t stop = at + lowestLane64(m);
    return stop < limit ? stop : limit;
}

}  // namespace

namespace detail {

int32_t findByteForward(const uint8_t* src, int32_t len, uint8_t value) {
    return findByte<Forward>(src, len, value);
}

int32_t findByteBackward(const uint8_t* src, int32_t len, uint8_t value) {
    return findByte<Backward>(src, len, value);
}

int64_t measureZeroTerminated(const uint8_t* s, int64_t limit) {
    return firstStop<false>(s, 0, limit);
}

}  // namespace detail

Status nemsFindC_8u_impl(const uint8_t* src, int32_t srcLen, uint8_t value, int32_t* index) {
    if (!src || !index) return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    *index = detail::findByteForward(src, srcLen, value);
    return StatusOk;
}

Status nemsFindRevC_8u_impl(const uint8_t* src, int32_t srcLen, uint8_t value, int32_t* index) {
    if (!src || !index) return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    *index = detail::findByteBackward(src, srcLen, value);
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
    const int64_t stop = firstStop<true>(src, value, kLimit);
    if (stop >= kLimit) return StatusBadLength;
    if (src[stop] == 0) {
        *index = -1;
        return StatusOk;
    }
    // The value comes first; the string must still end below the limit.
    const int64_t rest = detail::measureZeroTerminated(src + stop + 1, kLimit - stop - 1);
    if (stop + 1 + rest >= kLimit) return StatusBadLength;
    *index = static_cast<int32_t>(stop);
    return StatusOk;
}

}  // namespace nemch
