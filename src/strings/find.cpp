// Substring search, forwards and backwards, without preprocessing.
//
// Candidate start positions are screened with vector compares of the
// pattern's first byte against the candidates and of its last byte against
// the bytes patternLen - 1 further on; each candidate that passes both is
// verified by a full comparison. One-byte patterns go to the single-byte
// kernels. Both directions are one kernel over the scan direction:
//  - up to 64 candidates: each screen's mask comes from two loads taken from
//    both ends of its bytes (they overlap and stay inside the source);
//  - more: the 64 candidates at the near end (unaligned), then trips of 64
//    whose first-byte loads are aligned, then the 64 candidates at the far
//    end, of which the lanes already screened are dropped.
// Every load lies within the candidates' bytes, so no byte outside the source
// or the pattern is read.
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

// The trip loops test the first-byte screens of a trip's four blocks alone
// and take the last-byte screens only when one passes; where the first byte
// is common in the source, that test goes either way at random and its
// mispredictions cost more than the loads it saves. So once more than a
// quarter of the trips (past the first 4 KiB) have passed it, the loops take
// both screens on every trip and test them together.
inline bool firstByteIsCommon(int64_t firstPasses, int64_t bytesScanned) {
    return firstPasses * 256 > bytesScanned + 4096;
}

inline bool equal16(const uint8_t* a, const uint8_t* b) {
    return equalMask(loadUnaligned(a), loadUnaligned(b)) == kAllLanes;
}
inline bool equal64(const uint8_t* a, const uint8_t* b) {
    const __m128i e0 = _mm_cmpeq_epi8(loadUnaligned(a), loadUnaligned(b));
    const __m128i e1 = _mm_cmpeq_epi8(loadUnaligned(a + 16), loadUnaligned(b + 16));
    const __m128i e2 = _mm_cmpeq_epi8(loadUnaligned(a + 32), loadUnaligned(b + 32));
    const __m128i e3 = _mm_cmpeq_epi8(loadUnaligned(a + 48), loadUnaligned(b + 48));
    return laneMask(_mm_and_si128(_mm_and_si128(e0, e1), _mm_and_si128(e2, e3))) == kAllLanes;
}

// 1 when the n bytes at a and b are identical. Short ranges are compared with
// two loads from both ends; long ones 64 bytes per step after a first look at
// 16 (a candidate that passed the screens usually differs early), the last
// step taken from the end.
bool blockEqual(const uint8_t* a, const uint8_t* b, int32_t n) {
    if (n <= 16) {
        if (n >= 8)
            return ((loadUint64(a) ^ loadUint64(b)) |
                    (loadUint64(a + n - 8) ^ loadUint64(b + n - 8))) == 0;
        if (n >= 4)
            return ((loadUint32(a) ^ loadUint32(b)) |
                    (loadUint32(a + n - 4) ^ loadUint32(b + n - 4))) == 0;
        if (n >= 2)
            return ((loadUint16(a) ^ loadUint16(b)) |
                    (loadUint16(a + n - 2) ^ loadUint16(b + n - 2))) == 0;
        return n == 0 || a[0] == b[0];
    }
    if (n <= 32) {
        const __m128i e0 = _mm_cmpeq_epi8(loadUnaligned(a), loadUnaligned(b));
        const __m128i e1 = _mm_cmpeq_epi8(loadUnaligned(a + n - 16), loadUnaligned(b + n - 16));
        return laneMask(_mm_and_si128(e0, e1)) == kAllLanes;
    }
    if (n <= 64) {
        const int32_t k = n - 32;
        const __m128i e0 = _mm_cmpeq_epi8(loadUnaligned(a), loadUnaligned(b));
        const __m128i e1 = _mm_cmpeq_epi8(loadUnaligned(a + 16), loadUnaligned(b + 16));
        const __m128i e2 = _mm_cmpeq_epi8(loadUnaligned(a + k), loadUnaligned(b + k));
        const __m128i e3 = _mm_cmpeq_epi8(loadUnaligned(a + k + 16), loadUnaligned(b + k + 16));
        return laneMask(_mm_and_si128(_mm_and_si128(e0, e1), _mm_and_si128(e2, e3))) == kAllLanes;
    }
    if (!equal16(a, b)) return false;
    for (int32_t at = 16; n - at > 64; at += 64)
        if (!equal64(a + at, b + at)) return false;
    return equal64(a + n - 64, b + n - 64);
}

// The candidate met first among the set bits of mask (candidates at
// base + bit) that holds the pattern, as its bit, or -1.
template <class Dir>
inline int32_t verifyInOrder(uint64_t mask, const uint8_t* base, const uint8_t* pattern,
                             int32_t patternLen) {
    while (mask) {
        const int32_t lane = Dir::pick(mask);
        if (blockEqual(base + lane, pattern, patternLen)) return lane;
        mask &= ~(uint64_t{1} << lane);
    }
    return -1;
}

// The same out of line: the trip loops reach it rarely, and keep their
// registers for the screens.
template <class Dir>
__attribute__((noinline)) int32_t verifyInOrderApart(uint64_t mask, const uint8_t* base,
                                                     const uint8_t* pattern, int32_t patternLen) {
    return verifyInOrder<Dir>(mask, base, pattern, patternLen);
}

// Bit i set for the candidate at p + i (of 64) whose first and last bytes
// both match, with unaligned loads.
inline uint64_t screen64(const uint8_t* p, int32_t lastOffset, __m128i first, __m128i last) {
    return equalMask64(p, first) & equalMask64(p + lastOffset, last);
}

// 2 <= patternLen <= srcLen.
template <class Dir>
int32_t findSubstring(const uint8_t* src, int32_t srcLen, const uint8_t* pattern,
                      int32_t patternLen) {
    const int32_t lastOffset = patternLen - 1;
    const int32_t count = srcLen - lastOffset;  // candidates, at src .. src + count - 1
    const __m128i first = broadcast(pattern[0]);
    const __m128i last = broadcast(pattern[lastOffset]);

    if (count <= 64) {
        const uint64_t m = equalMaskUpTo64(src, count, first) &
                           equalMaskUpTo64(src + lastOffset, count, last);
        return verifyInOrder<Dir>(m, src, pattern, patternLen);
    }

    const uint8_t* const end = src + count;
    const uint8_t* cursor = Dir::start(src, end);
    const uint8_t* edge = Dir::block(cursor, 64);
    int32_t lane = verifyInOrder<Dir>(screen64(edge, lastOffset, first, last), edge, pattern,
                                      patternLen);
    if (lane >= 0) return offsetOf(edge, src) + lane;

    // Trips of 64 candidates from the 16-byte boundary behind the edge block.
    cursor = Dir::alignBehind(Dir::advance(cursor, 64));
    const uint8_t* const tripsStart = cursor;
    const uint8_t* const tripsEnd =
        Dir::advance(cursor, Dir::left(cursor, src, end) & ~intptr_t{63});
    int64_t firstPasses = 0;
    for (; cursor != tripsEnd; cursor = Dir::advance(cursor, 64)) {
        const uint8_t* const p = Dir::block(cursor, 64);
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
            lane = verifyInOrderApart<Dir>(laneMask64(s0, s1, s2, s3), p, pattern, patternLen);
            if (lane >= 0) return offsetOf(p, src) + lane;
        }
        if (firstByteIsCommon(++firstPasses, Dir::distance(tripsStart, cursor))) {
            cursor = Dir::advance(cursor, 64);
            break;
        }
    }
    for (; cursor != tripsEnd; cursor = Dir::advance(cursor, 64)) {
        const uint8_t* const p = Dir::block(cursor, 64);
        const __m128i s0 = screenBlock(p, lastOffset, first, last);
        const __m128i s1 = screenBlock(p + 16, lastOffset, first, last);
        const __m128i s2 = screenBlock(p + 32, lastOffset, first, last);
        const __m128i s3 = screenBlock(p + 48, lastOffset, first, last);
        if (!anyLane(anyOf(s0, s1, s2, s3))) continue;
        lane = verifyInOrderApart<Dir>(laneMask64(s0, s1, s2, s3), p, pattern, patternLen);
        if (lane >= 0) return offsetOf(p, src) + lane;
    }

    if (Dir::left(cursor, src, end) == 0) return -1;
    edge = Dir::lastBlock(src, end, 64);
    lane = verifyInOrder<Dir>(screen64(edge, lastOffset, first, last) & Dir::lanesAhead(edge, cursor),
                              edge, pattern, patternLen);
    return lane >= 0 ? offsetOf(edge, src) + lane : -1;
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
        *index = findSubstring<Forward>(src, srcLen, pattern, patternLen);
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
        *index = findSubstring<Backward>(src, srcLen, pattern, patternLen);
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
