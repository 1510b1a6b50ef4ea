// Single-byte search, forwards and backwards, in counted and zero-terminated
// strings.
//
// Both kernels compare 16 bytes at a time against the value broadcast to all
// lanes. Long strings (79 bytes or more) take one unaligned 16-byte look at
// the misaligned edge, then 64-byte blocks of aligned loads; what is left
// goes through a fixed ladder of 32/16/8/4-byte steps and then single bytes.
// No step reads a byte outside the string: the 8- and 4-byte steps load
// exactly that many bytes and mask off the lanes they did not load.
#include "strings/findc.h"

#include <emmintrin.h>

#include <cstdint>

#include "frame/simd.h"

namespace nemch {
namespace {

using namespace simd;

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

// Bit i set when byte i of the 64 bytes at p equals the needle's byte.
// Out of line: it runs once per search, and compiled apart it keeps the
// loops free of the registers the lane masks would need.
__attribute__((noinline)) uint64_t blockLaneMask(const uint8_t* p, __m128i needle) {
    const uint64_t m0 = equalMask(loadAligned(p), needle);
    const uint64_t m1 = equalMask(loadAligned(p + 16), needle);
    const uint64_t m2 = equalMask(loadAligned(p + 32), needle);
    const uint64_t m3 = equalMask(loadAligned(p + 48), needle);
    return m0 | (m1 << 16) | (m2 << 32) | (m3 << 48);
}

inline int32_t offsetOf(const uint8_t* p, const uint8_t* base) {
    return static_cast<int32_t>(p - base);
}

}  // namespace

namespace detail {

int32_t findByteForward(const uint8_t* src, int32_t len, uint8_t value) {
    const __m128i needle = broadcast(value);
    const uint8_t* p = src;
    int32_t rest = len;

    if (len >= 79) {
        if (const uintptr_t mis = misalignment16(p)) {
            if (const uint32_t m = equalMask(loadUnaligned(p), needle)) return lowestLane(m);
            const int32_t step = static_cast<int32_t>(16 - mis);
            p += step;
            rest -= step;
        }
        // 79 = 15 bytes of alignment + one whole block, so a block remains.
        // Two blocks per trip while two remain; a hit is then looked for in
        // the lower block first.
        const uint8_t* const pairsEnd = p + (rest & ~int32_t{127});
        const uint8_t* const blocksEnd = p + (rest & ~int32_t{63});
        rest &= 63;
        for (; p != pairsEnd; p += 128) {
            const __m128i low = blockHits(p, needle);
            const __m128i high = blockHits(p + 64, needle);
            if (!anyLane(_mm_or_si128(low, high))) continue;
            const uint8_t* const block = anyLane(low) ? p : p + 64;
            return offsetOf(block, src) + lowestLane64(blockLaneMask(block, needle));
        }
        if (p != blocksEnd) {
            if (const uint64_t m = blockLaneMask(p, needle)) return offsetOf(p, src) + lowestLane64(m);
            p += 64;
        }
    }

    if (rest == 0) return -1;
    if (rest >= 32) {
        const uint32_t m =
            equalMask(loadUnaligned(p), needle) | (equalMask(loadUnaligned(p + 16), needle) << 16);
        if (m) return offsetOf(p, src) + lowestLane(m);
        p += 32;
        rest -= 32;
    }
    if (rest >= 16) {
        if (const uint32_t m = equalMask(loadUnaligned(p), needle))
            return offsetOf(p, src) + lowestLane(m);
        p += 16;
        rest -= 16;
    }
    if (rest >= 8) {
        if (const uint32_t m = equalMask(loadLow8(p), needle) & 0xFFu)
            return offsetOf(p, src) + lowestLane(m);
        p += 8;
        rest -= 8;
    }
    if (rest >= 4) {
        if (const uint32_t m = equalMask(loadLow4(p), needle) & 0xFu)
            return offsetOf(p, src) + lowestLane(m);
        p += 4;
        rest -= 4;
    }
    for (; rest > 0; ++p, --rest)
        if (*p == value) return offsetOf(p, src);
    return -1;
}

int32_t findByteBackward(const uint8_t* src, int32_t len, uint8_t value) {
    const __m128i needle = broadcast(value);
    const uint8_t* end = src + len;

    if (len >= 79) {
        if (const uintptr_t mis = misalignment16(end)) {
            if (const uint32_t m = equalMask(loadUnaligned(end - 16), needle))
                return offsetOf(end - 16, src) + highestLane(m);
            end -= mis;
        }
        // Two blocks per trip while two remain; a hit is then looked for in
        // the upper block first.
        const uint8_t* const pairsStart = end - ((end - src) & ~intptr_t{127});
        const uint8_t* const blocksStart = end - ((end - src) & ~intptr_t{63});
        for (; end != pairsStart; end -= 128) {
            const __m128i high = blockHits(end - 64, needle);
            const __m128i low = blockHits(end - 128, needle);
            if (!anyLane(_mm_or_si128(low, high))) continue;
            const uint8_t* const block = anyLane(high) ? end - 64 : end - 128;
            return offsetOf(block, src) + highestLane64(blockLaneMask(block, needle));
        }
        if (end != blocksStart) {
            end -= 64;
            if (const uint64_t m = blockLaneMask(end, needle))
                return offsetOf(end, src) + highestLane64(m);
        }
    }

    int32_t rest = offsetOf(end, src);
    if (rest == 0) return -1;
    if (rest >= 32) {
        end -= 32;
        const uint32_t m = equalMask(loadUnaligned(end), needle) |
                           (equalMask(loadUnaligned(end + 16), needle) << 16);
        if (m) return offsetOf(end, src) + highestLane(m);
        rest -= 32;
    }
    if (rest >= 16) {
        end -= 16;
        if (const uint32_t m = equalMask(loadUnaligned(end), needle))
            return offsetOf(end, src) + highestLane(m);
        rest -= 16;
    }
    if (rest >= 8) {
        end -= 8;
        if (const uint32_t m = equalMask(loadLow8(end), needle) & 0xFFu)
            return offsetOf(end, src) + highestLane(m);
        rest -= 8;
    }
    if (rest >= 4) {
        end -= 4;
        if (const uint32_t m = equalMask(loadLow4(end), needle) & 0xFu)
            return offsetOf(end, src) + highestLane(m);
        rest -= 4;
    }
    while (rest > 0) {
        --end;
        --rest;
        if (*end == value) return rest;
    }
    return -1;
}

int64_t measureZeroTerminated(const uint8_t* s, int64_t limit) {
    // Byte by byte: a wider load could reach past the terminator, outside the
    // caller's string.
    int64_t n = 0;
    while (n < limit && s[n] != 0) ++n;
    return n;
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
    const int64_t n = detail::measureZeroTerminated(src, kMaxZeroTerminatedLength);
    if (n >= kMaxZeroTerminatedLength) return StatusBadLength;
    const int32_t len = static_cast<int32_t>(n);
    *index = value == 0 ? len : detail::findByteForward(src, len, value);
    return StatusOk;
}

}  // namespace nemch
