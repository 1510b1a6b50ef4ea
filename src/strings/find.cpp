// Substring search, forwards and backwards, without preprocessing.
//
// Candidate start positions are screened 16 at a time with vector compares
// of the pattern's first byte (and, in the main loop, its last byte against
// the bytes patternLen - 1 further on); each candidate that passes is
// verified by a full comparison. One-byte patterns go to the single-byte
// kernels. Every screening load lies within the candidates' bytes, so no byte
// outside the source or the pattern is read.
#include "strings/find.h"

#include <emmintrin.h>

#include <cstdint>

#include "frame/simd.h"
#include "strings/findc.h"

namespace nemch {
namespace {

using namespace simd;

inline int32_t offsetOf(const uint8_t* p, const uint8_t* base) {
    return static_cast<int32_t>(p - base);
}

constexpr uint32_t kAllLanes = 0xFFFF;

// Lanes of the 16 candidates at p (16-byte aligned) whose first byte, or
// whose last byte (lastOffset further on), matches the pattern's.
inline __m128i firstScreen(const uint8_t* p, __m128i first) {
    return _mm_cmpeq_epi8(loadAligned(p), first);
}
inline __m128i lastScreen(const uint8_t* p, int32_t lastOffset, __m128i last) {
    return _mm_cmpeq_epi8(loadUnaligned(p + lastOffset), last);
}
// Lanes of the 16 candidates at p whose first and last bytes both match.
inline __m128i screenBlock(const uint8_t* p, int32_t lastOffset, __m128i first, __m128i last) {
    return _mm_and_si128(firstScreen(p, first), lastScreen(p, lastOffset, last));
}
inline __m128i anyOf(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
}

// The main loops test the first-byte screens of a trip's four blocks alone
// and take the last-byte screens only when one passes; where the first byte
// is common in the source, that test goes either way at random and its
// mispredictions cost more than the loads it saves. So once more than a
// quarter of the trips (past the first 4 KiB) have passed it, the loops take
// both screens on every trip and test them together.
inline bool firstByteIsCommon(int64_t firstPasses, int64_t bytesScanned) {
    return firstPasses * 256 > bytesScanned + 4096;
}

// 1 when the n bytes at a and b are identical. Long comparisons align on b
// and then compare 64 bytes per step.
bool blockEqual(const uint8_t* a, const uint8_t* b, int32_t n) {
    if (n >= 79) {
        if (const uintptr_t mis = misalignment16(b)) {
            if (equalMask(loadUnaligned(a), loadUnaligned(b)) != kAllLanes) return false;
            const int32_t step = static_cast<int32_t>(16 - mis);
            a += step;
            b += step;
            n -= step;
        }
        for (; n >= 64; a += 64, b += 64, n -= 64) {
            const __m128i e0 = _mm_cmpeq_epi8(loadUnaligned(a), loadAligned(b));
            const __m128i e1 = _mm_cmpeq_epi8(loadUnaligned(a + 16), loadAligned(b + 16));
            const __m128i e2 = _mm_cmpeq_epi8(loadUnaligned(a + 32), loadAligned(b + 32));
            const __m128i e3 = _mm_cmpeq_epi8(loadUnaligned(a + 48), loadAligned(b + 48));
            const __m128i all = _mm_and_si128(_mm_and_si128(e0, e1), _mm_and_si128(e2, e3));
            if (laneMask(all) != kAllLanes) return false;
        }
    }
    if (n >= 32) {
        const __m128i e0 = _mm_cmpeq_epi8(loadUnaligned(a), loadUnaligned(b));
        const __m128i e1 = _mm_cmpeq_epi8(loadUnaligned(a + 16), loadUnaligned(b + 16));
        if (laneMask(_mm_and_si128(e0, e1)) != kAllLanes) return false;
        a += 32;
        b += 32;
        n -= 32;
    }
    if (n >= 16) {
        if (equalMask(loadUnaligned(a), loadUnaligned(b)) != kAllLanes) return false;
        a += 16;
        b += 16;
        n -= 16;
    }
    if (n >= 8) {
        if (loadUint64(a) != loadUint64(b)) return false;
        a += 8;
        b += 8;
        n -= 8;
    }
    for (; n > 0; --n)
        if (*a++ != *b++) return false;
    return true;
}

// The first candidate among the lanes of mask (candidates at base + lane)
// that holds the pattern, lowest lane first, or -1.
inline int32_t verifyLowestFirst(uint32_t mask, const uint8_t* base, const uint8_t* pattern,
                                 int32_t patternLen) {
    for (; mask; mask &= mask - 1) {
        const int32_t lane = lowestLane(mask);
        if (blockEqual(base + lane, pattern, patternLen)) return lane;
    }
    return -1;
}

// The same, highest lane first.
inline int32_t verifyHighestFirst(uint32_t mask, const uint8_t* base, const uint8_t* pattern,
                                  int32_t patternLen) {
    while (mask) {
        const int32_t lane = highestLane(mask);
        if (blockEqual(base + lane, pattern, patternLen)) return lane;
        mask ^= 1u << lane;
    }
    return -1;
}

// Bit i set for candidate i of the four screened blocks s0..s3.
inline uint64_t laneMask64(__m128i s0, __m128i s1, __m128i s2, __m128i s3) {
    return uint64_t{laneMask(s0)} | (uint64_t{laneMask(s1)} << 16) |
           (uint64_t{laneMask(s2)} << 32) | (uint64_t{laneMask(s3)} << 48);
}

// The first / last candidate among the set bits of mask (candidates at
// base + bit) that holds the pattern, or -1. Out of line: the main loops
// reach them rarely, and keep their registers for the screens.
__attribute__((noinline)) int32_t verifyLowestFirst64(uint64_t mask, const uint8_t* base,
                                                      const uint8_t* pattern, int32_t patternLen) {
    for (; mask; mask &= mask - 1) {
        const int32_t lane = lowestLane64(mask);
        if (blockEqual(base + lane, pattern, patternLen)) return lane;
    }
    return -1;
}

__attribute__((noinline)) int32_t verifyHighestFirst64(uint64_t mask, const uint8_t* base,
                                                       const uint8_t* pattern, int32_t patternLen) {
    while (mask) {
        const int32_t lane = highestLane64(mask);
        if (blockEqual(base + lane, pattern, patternLen)) return lane;
        mask ^= uint64_t{1} << lane;
    }
    return -1;
}

// 2 <= patternLen <= srcLen.
int32_t findSubstringForward(const uint8_t* src, int32_t srcLen, const uint8_t* pattern,
                             int32_t patternLen) {
    int32_t n = srcLen - patternLen + 1;  // candidates left, starting at p
    const __m128i first = broadcast(pattern[0]);
    const __m128i last = broadcast(pattern[patternLen - 1]);
    const uint8_t* p = src;
    const int32_t lastOffset = patternLen - 1;

    // 31 candidates = 15 for the alignment step + at least one whole block.
    if (n >= 31) {
        if (const uintptr_t mis = misalignment16(p)) {
            const int32_t lane =
                verifyLowestFirst(equalMask(loadUnaligned(p), first), p, pattern, patternLen);
            if (lane >= 0) return lane;
            const int32_t step = static_cast<int32_t>(16 - mis);
            p += step;
            n -= step;
        }
        // Whole blocks of 16 candidates, four per trip while four remain.
        const uint8_t* const quadsEnd = p + (n & ~int32_t{63});
        const uint8_t* const blocksEnd = p + (n & ~int32_t{15});
        n %= 16;
        const uint8_t* const quadsStart = p;
        int64_t firstPasses = 0;
        for (; p != quadsEnd; p += 64) {
            const __m128i f0 = firstScreen(p, first);
            const __m128i f1 = firstScreen(p + 16, first);
            const __m128i f2 = firstScreen(p + 32, first);
            const __m128i f3 = firstScreen(p + 48, first);
            if (!anyLane(anyOf(f0, f1, f2, f3))) continue;
            const __m128i s0 = _mm_and_si128(f0, lastScreen(p, lastOffset, last));
            const __m128i s1 = _mm_and_si128(f1, lastScreen(p + 16, lastOffset, last));
            const __m128i s2 = _mm_and_si128(f2, lastScreen(p + 32, lastOffset, last));
            const __m128i s3 = _mm_and_si128(f3, lastScreen(p + 48, lastOffset, last));
            if (anyLane(anyOf(s0, s1, s2, s3))) {
                const int32_t lane =
                    verifyLowestFirst64(laneMask64(s0, s1, s2, s3), p, pattern, patternLen);
                if (lane >= 0) return offsetOf(p, src) + lane;
            }
            if (firstByteIsCommon(++firstPasses, p - quadsStart)) {
                p += 64;
                break;
            }
        }
        for (; p != quadsEnd; p += 64) {
            const __m128i s0 = screenBlock(p, lastOffset, first, last);
            const __m128i s1 = screenBlock(p + 16, lastOffset, first, last);
            const __m128i s2 = screenBlock(p + 32, lastOffset, first, last);
            const __m128i s3 = screenBlock(p + 48, lastOffset, first, last);
            if (!anyLane(anyOf(s0, s1, s2, s3))) continue;
            const int32_t lane = verifyLowestFirst64(laneMask64(s0, s1, s2, s3), p, pattern, patternLen);
            if (lane >= 0) return offsetOf(p, src) + lane;
        }
        for (; p != blocksEnd; p += 16) {
            const __m128i s0 = screenBlock(p, lastOffset, first, last);
            if (!anyLane(s0)) continue;
            const int32_t lane = verifyLowestFirst64(laneMask(s0), p, pattern, patternLen);
            if (lane >= 0) return offsetOf(p, src) + lane;
        }
    }

    if (n >= 16) {
        const int32_t lane =
            verifyLowestFirst(equalMask(loadUnaligned(p), first), p, pattern, patternLen);
        if (lane >= 0) return offsetOf(p, src) + lane;
        p += 16;
        n -= 16;
    }
    if (n >= 8) {
        const int32_t lane =
            verifyLowestFirst(equalMask(loadLow8(p), first) & 0xFFu, p, pattern, patternLen);
        if (lane >= 0) return offsetOf(p, src) + lane;
        p += 8;
        n -= 8;
    }
    if (n >= 4) {
        const int32_t lane =
            verifyLowestFirst(equalMask(loadLow4(p), first) & 0xFu, p, pattern, patternLen);
        if (lane >= 0) return offsetOf(p, src) + lane;
        p += 4;
        n -= 4;
    }
    for (; n > 0; ++p, --n)
        if (*p == pattern[0] && blockEqual(p, pattern, patternLen)) return offsetOf(p, src);
    return -1;
}

// 2 <= patternLen <= srcLen.
int32_t findSubstringBackward(const uint8_t* src, int32_t srcLen, const uint8_t* pattern,
                              int32_t patternLen) {
    const int32_t candidateCount = srcLen - patternLen + 1;
    const __m128i first = broadcast(pattern[0]);
    const __m128i last = broadcast(pattern[patternLen - 1]);
    const uint8_t* e = src + candidateCount;  // one past the last candidate left
    const int32_t lastOffset = patternLen - 1;

    if (candidateCount >= 31) {
        if (const uintptr_t mis = misalignment16(e)) {
            const uint8_t* base = e - 16;
            const int32_t lane = verifyHighestFirst(equalMask(loadUnaligned(base), first), base,
                                                    pattern, patternLen);
            if (lane >= 0) return offsetOf(base, src) + lane;
            e -= mis;
        }
        // Whole blocks of 16 candidates downwards, four per trip while four
        // remain, screened as in the forward search.
        const uint8_t* const quadsStart = e - ((e - src) & ~intptr_t{63});
        const uint8_t* const blocksStart = e - ((e - src) & ~intptr_t{15});
        const uint8_t* const quadsEnd = e;
        int64_t firstPasses = 0;
        for (; e != quadsStart; e -= 64) {
            const uint8_t* const base = e - 64;
            const __m128i f0 = firstScreen(base, first);
            const __m128i f1 = firstScreen(base + 16, first);
            const __m128i f2 = firstScreen(base + 32, first);
            const __m128i f3 = firstScreen(base + 48, first);
            if (!anyLane(anyOf(f0, f1, f2, f3))) continue;
            const __m128i s0 = _mm_and_si128(f0, lastScreen(base, lastOffset, last));
            const __m128i s1 = _mm_and_si128(f1, lastScreen(base + 16, lastOffset, last));
            const __m128i s2 = _mm_and_si128(f2, lastScreen(base + 32, lastOffset, last));
            const __m128i s3 = _mm_and_si128(f3, lastScreen(base + 48, lastOffset, last));
            if (anyLane(anyOf(s0, s1, s2, s3))) {
                const int32_t lane =
                    verifyHighestFirst64(laneMask64(s0, s1, s2, s3), base, pattern, patternLen);
                if (lane >= 0) return offsetOf(base, src) + lane;
            }
            if (firstByteIsCommon(++firstPasses, quadsEnd - base)) {
                e -= 64;
                break;
            }
        }
        for (; e != quadsStart; e -= 64) {
            const uint8_t* const base = e - 64;
            const __m128i s0 = screenBlock(base, lastOffset, first, last);
            const __m128i s1 = screenBlock(base + 16, lastOffset, first, last);
            const __m128i s2 = screenBlock(base + 32, lastOffset, first, last);
            const __m128i s3 = screenBlock(base + 48, lastOffset, first, last);
            if (!anyLane(anyOf(s0, s1, s2, s3))) continue;
            const int32_t lane =
                verifyHighestFirst64(laneMask64(s0, s1, s2, s3), base, pattern, patternLen);
            if (lane >= 0) return offsetOf(base, src) + lane;
        }
        for (; e != blocksStart; e -= 16) {
            const __m128i s0 = screenBlock(e - 16, lastOffset, first, last);
            if (!anyLane(s0)) continue;
            const int32_t lane = verifyHighestFirst64(laneMask(s0), e - 16, pattern, patternLen);
            if (lane >= 0) return offsetOf(e, src) - 16 + lane;
        }
    }

    int32_t n = offsetOf(e, src);
    if (n >= 16) {
        e -= 16;
        n -= 16;
        const int32_t lane =
            verifyHighestFirst(equalMask(loadUnaligned(e), first), e, pattern, patternLen);
        if (lane >= 0) return offsetOf(e, src) + lane;
    }
    if (n >= 8) {
        e -= 8;
        n -= 8;
        const int32_t lane =
            verifyHighestFirst(equalMask(loadLow8(e), first) & 0xFFu, e, pattern, patternLen);
        if (lane >= 0) return offsetOf(e, src) + lane;
    }
    if (n >= 4) {
        e -= 4;
        n -= 4;
        const int32_t lane =
            verifyHighestFirst(equalMask(loadLow4(e), first) & 0xFu, e, pattern, patternLen);
        if (lane >= 0) return offsetOf(e, src) + lane;
    }
    while (n > 0) {
        --e;
        --n;
        if (*e == pattern[0] && blockEqual(e, pattern, patternLen)) return n;
    }
    return -1;
}

}  // namespace

Status nemsFind_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* pattern,
                        int32_t patternLen, int32_t* index) {
    if (!src || !pattern || !index) return StatusNullPointer;
    if (srcLen < 0 || patternLen < 0) return StatusBadLength;
    if (srcLen < 1 || patternLen < 1 || srcLen < patternLen)
        *index = -1;
    else if (patternLen == 1)
        *index = detail::findByteForward(src, srcLen, pattern[0]);
    else
        *index = findSubstringForward(src, srcLen, pattern, patternLen);
    return StatusOk;
}

Status nemsFindRev_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* pattern,
                           int32_t patternLen, int32_t* index) {
    if (!src || !pattern || !index) return StatusNullPointer;
    if (srcLen < 0 || patternLen < 0) return StatusBadLength;
    if (srcLen < 1 || patternLen < 1 || srcLen < patternLen)
        *index = -1;
    else if (patternLen == 1)
        *index = detail::findByteBackward(src, srcLen, pattern[0]);
    else
        *index = findSubstringBackward(src, srcLen, pattern, patternLen);
    return StatusOk;
}

Status nemsFind_Z_8u_impl(const uint8_t* src, const uint8_t* pattern, int32_t* index) {
    if (!src || !pattern || !index) return StatusNullPointer;
    const int64_t srcLen = detail::measureZeroTerminated(src, kMaxZeroTerminatedLength);
    if (srcLen >= kMaxZeroTerminatedLength) return StatusBadLength;
    const int64_t patternLen = detail::measureZeroTerminated(pattern, kMaxZeroTerminatedLength);
    if (patternLen >= kMaxZeroTerminatedLength) return StatusBadLength;
    return nemsFind_8u_impl(src, static_cast<int32_t>(srcLen), pattern,
                            static_cast<int32_t>(patternLen), index);
}

}  // namespace nemch
