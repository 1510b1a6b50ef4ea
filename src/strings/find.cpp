// Substring search, forwards and backwards, without preprocessing.
//
// Candidate start positions are screened with vector compares of the
// pattern's first byte against the candidates and of its last byte against
// the bytes patternLen - 1 further on; each candidate that passes both is
// verified by a full comparison. One-byte patterns go to the single-byte
// kernels. Both directions are one kernel over the scan direction:
//  - up to 64 candidates: blocks of 16 from the near end and one at the far
//    end, which overlaps them (its lanes already screened are dropped), or,
//    under 16 candidates, one load of both ends of each screen's bytes;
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
inline bool shortEqual(const uint8_t* a, const uint8_t* b, int32_t n) {
    if (n >= 8)
        return ((loadUint64(a) ^ loadUint64(b)) | (loadUint64(a + n - 8) ^ loadUint64(b + n - 8))) == 0;
    if (n >= 4)
        return ((loadUint32(a) ^ loadUint32(b)) | (loadUint32(a + n - 4) ^ loadUint32(b + n - 4))) == 0;
    if (n >= 2)
        return ((loadUint16(a) ^ loadUint16(b)) | (loadUint16(a + n - 2) ^ loadUint16(b + n - 2))) == 0;
    return n == 0 || a[0] == b[0];
}

bool blockEqual(const uint8_t* a, const uint8_t* b, int32_t n) {
    if (n <= 16) return shortEqual(a, b, n);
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
// base + bit) that holds the pattern, as its bit, or -1. The first 16 bytes
// are compared in line, where most candidates that passed the screens
// differ; a pattern of up to 16 bytes is compared whole.
template <class Dir>
inline int32_t verifyInOrder(uint64_t mask, const uint8_t* base, const uint8_t* pattern,
                             int32_t patternLen) {
    if (patternLen <= 16) {
        for (; mask; mask &= ~(uint64_t{1} << Dir::pick(mask)))
            if (shortEqual(base + Dir::pick(mask), pattern, patternLen)) return Dir::pick(mask);
        return -1;
    }
    const __m128i head = loadUnaligned(pattern);
    for (; mask; mask &= ~(uint64_t{1} << Dir::pick(mask))) {
        const uint8_t* const c = base + Dir::pick(mask);
        if (equalMask(loadUnaligned(c), head) != kAllLanes) continue;
        // Up to 32 bytes: the 16 that end the pattern, in line too.
        if (patternLen <= 32 ? equal16(c + patternLen - 16, pattern + patternLen - 16)
                             : blockEqual(c + 16, pattern + 16, patternLen - 16))
            return Dir::pick(mask);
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

// Lanes of the 16 candidates at p (any alignment) whose first and last bytes
// both match.
inline __m128i screenUnaligned(const uint8_t* p, int32_t lastOffset, __m128i first, __m128i last) {
    return _mm_and_si128(_mm_cmpeq_epi8(loadUnaligned(p), first),
                         _mm_cmpeq_epi8(loadUnaligned(p + lastOffset), last));
}

// Bit i set for the candidate at p + i (of 16) whose first and last bytes
// both match, with unaligned loads.
inline uint32_t screen16(const uint8_t* p, int32_t lastOffset, __m128i first, __m128i last) {
    return laneMask(screenUnaligned(p, lastOffset, first, last));
}

// Bit i set for the candidate at p + i (of 64) whose first and last bytes
// both match, with unaligned loads.
inline uint64_t screen64(const uint8_t* p, int32_t lastOffset, __m128i first, __m128i last) {
    const __m128i s0 = screenUnaligned(p, lastOffset, first, last);
    const __m128i s1 = screenUnaligned(p + 16, lastOffset, first, last);
    const __m128i s2 = screenUnaligned(p + 32, lastOffset, first, last);
    const __m128i s3 = screenUnaligned(p + 48, lastOffset, first, last);
    // Most often no candidate passes: one lane mask tells.
    if (!anyLane(anyOf(s0, s1, s2, s3))) return 0;
    return laneMask64(s0, s1, s2, s3);
}

// Up to 64 candidates (count of them, at src .. src + count - 1).
template <class Dir>
inline int32_t findSubstringShort(const uint8_t* src, int32_t count, const uint8_t* pattern,
                                  int32_t patternLen, __m128i first, __m128i last) {
    const int32_t lastOffset = patternLen - 1;
    if (count < 16) {
        const uint32_t m = equalMask(loadUpTo16(src, count), first) &
                           equalMask(loadUpTo16(src + lastOffset, count), last) &
                           ((1u << count) - 1);
        return verifyInOrder<Dir>(m, src, pattern, patternLen);
    }
    // Blocks of 16 candidates from the near end, then the 16 at the far end,
    // of which the lanes already screened are dropped.
    const uint8_t* const end = src + count;
    const uint8_t* cursor = Dir::start(src, end);
    for (; Dir::left(cursor, src, end) > 16; cursor = Dir::advance(cursor, 16)) {
        const uint8_t* const block = Dir::block(cursor, 16);
        const int32_t lane =
            verifyInOrder<Dir>(screen16(block, lastOffset, first, last), block, pattern, patternLen);
        if (lane >= 0) return offsetOf(block, src) + lane;
    }
    const uint8_t* const block = Dir::lastBlock(src, end, 16);
    const uint32_t ahead = static_cast<uint32_t>(Dir::lanesAhead(block, cursor)) & kAllLanes;
    const int32_t lane = verifyInOrder<Dir>(screen16(block, lastOffset, first, last) & ahead, block,
                                            pattern, patternLen);
    return lane >= 0 ? offsetOf(block, src) + lane : -1;
}

// More than 64 candidates. Out of line, so that the short path stays light.
template <class Dir>
__attribute__((noinline)) int32_t findSubstringLong(const uint8_t* src, int32_t count,
                                                    const uint8_t* pattern, int32_t patternLen,
                                                    __m128i first, __m128i last) {
    const int32_t lastOffset = patternLen - 1;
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

// 2 <= patternLen <= srcLen.
template <class Dir>
inline int32_t findSubstring(const uint8_t* src, int32_t srcLen, const uint8_t* pattern,
                             int32_t patternLen) {
    const int32_t count = srcLen - (patternLen - 1);
    const __m128i first = broadcast(pattern[0]);
    const __m128i last = broadcast(pattern[patternLen - 1]);
    return count <= 64 ? findSubstringShort<Dir>(src, count, pattern, patternLen, first, last)
                       : findSubstringLong<Dir>(src, count, pattern, patternLen, first, last);
}

// ---- Zero-terminated sources -------------------------------------------------
//
// The forward search runs over a zero-terminated source without measuring it
// first: its trips test the candidates' first bytes for zeros too, with the
// loads they make anyway. What the trips read past those first bytes (the
// last bytes, the verifications) lies within pages known to hold bytes of the
// string: every page up to the one of the first byte not yet known to be
// nonzero. Near the end of such a page the source is measured on into the
// next page. Once the terminator is found, the candidates left are searched
// as a counted string.

// 1 when a candidate holds the pattern, for the zero-terminated search: the
// candidate's 16 bytes, and the bytes of a longer pattern, lie in readable
// pages but may run past the terminator.
__attribute__((no_sanitize_address))  // may read past the terminator, in its page
inline bool candidateHolds(const uint8_t* c, const uint8_t* pattern, int32_t patternLen,
                           __m128i patternHead, uint32_t headLanes) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
    if ((equalMask(x, patternHead) & headLanes) != headLanes) return false;
    for (int32_t at = 16; at < patternLen; at += 16) {
        const int32_t k = at + 16 <= patternLen ? at : patternLen - 16;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + k));
        if (equalMask(a, b) != kAllLanes) return false;
    }
    return true;
}

__attribute__((noinline, no_sanitize_address))  // may read past the terminator, in its page
int32_t verifyZeroTerminated(uint64_t mask, const uint8_t* base, const uint8_t* pattern,
                             int32_t patternLen, __m128i patternHead, uint32_t headLanes) {
    for (; mask; mask &= mask - 1) {
        const int32_t lane = lowestLane64(mask);
        if (candidateHolds(base + lane, pattern, patternLen, patternHead, headLanes)) return lane;
    }
    return -1;
}

// The forward search of a pattern (2 <= patternLen, no zero byte in it) in
// the zero-terminated s, looking at no more than limit bytes for the
// terminator: the first match and s's length, both capped at the limit.
class ZeroTerminatedSearch {
public:
    ZeroTerminatedSearch(const uint8_t* s, const uint8_t* pattern, int32_t patternLen, int64_t limit)
        : s_(s), pattern_(pattern), patternLen_(patternLen), lastOffset_(patternLen - 1),
          span_(64 + (patternLen - 1 > 15 ? patternLen - 1 : 15)), limit_(limit),
          limitEnd_(s + limit), first_(broadcast(pattern[0])),
          last_(broadcast(pattern[patternLen - 1])),
          patternHead_(loadUpTo16(pattern, patternLen < 16 ? patternLen : 16)),
          headLanes_(patternLen < 16 ? (1u << patternLen) - 1 : kAllLanes) {}

    detail::ZeroTerminatedFind run();

private:
    enum class Trip { Nothing, FirstBytePassed, Done };

    // The candidates from p on, searched as a counted string of the given
    // length (the terminator's offset).
    detail::ZeroTerminatedFind finishAt(const uint8_t* p, int64_t length) const {
        if (length >= limit_) return {-1, limit_};
        const int64_t left = length - (p - s_);
        if (left < patternLen_) return {-1, length};
        const int32_t lane =
            findSubstring<Forward>(p, static_cast<int32_t>(left), pattern_, patternLen_);
        return {lane >= 0 ? (p - s_) + lane : -1, length};
    }
    // A match at offset found, with no zero before `known`: the length is
    // measured from there.
    detail::ZeroTerminatedFind matchAt(int64_t found, const uint8_t* known) const {
        const int64_t length =
            (known - s_) + detail::measureZeroTerminated(known, limit_ - (known - s_));
        return length < limit_ ? detail::ZeroTerminatedFind{found, length}
                               : detail::ZeroTerminatedFind{-1, limit_};
    }
    bool extendBound(const uint8_t* p);
    template <bool kBothScreens>
    Trip trip(const uint8_t* p);

    const uint8_t* const s_;
    const uint8_t* const pattern_;
    const int32_t patternLen_;
    const int32_t lastOffset_;
    // A trip at p reads up to span_ bytes from p: the last-byte screens, and
    // 16 bytes of each candidate.
    const int64_t span_;
    const int64_t limit_;
    const uint8_t* const limitEnd_;
    const __m128i first_, last_;
    const __m128i patternHead_;  // the pattern's first 16 bytes (all of a shorter one)
    const uint32_t headLanes_;
    // No zero comes before known_; trips at p need p + span_ <= bound_: the
    // end of the pages known to hold bytes of the string, or the limit if
    // that comes first.
    const uint8_t* known_ = nullptr;
    const uint8_t* bound_ = nullptr;
    detail::ZeroTerminatedFind result_ = {-1, 0};
};

// Moves the bound on for the trip at p; false when the search ends there,
// with its result in result_.
bool ZeroTerminatedSearch::extendBound(const uint8_t* p) {
    const uint8_t* const needed = p + span_;
    // Every trip before this one found no zero.
    if (known_ < p) known_ = p;
    if (needed > limitEnd_) {
        // The trip would pass the limit: the string ends before it, or is
        // too long.
        result_ = finishAt(p, (known_ - s_) + detail::measureZeroTerminated(known_, limitEnd_ - known_));
        return false;
    }
    if (needed > pageEnd(known_)) {
        // Measure on through the first byte of the page of the trip's last
        // byte.
        const uint8_t* const target = alignDown<kPageSize>(needed - 1);
        const int64_t want = target - known_ + 1;
        const int64_t got = detail::measureZeroTerminated(known_, want);
        if (got < want) {
            result_ = finishAt(p, (known_ - s_) + got);
            return false;
        }
        known_ = target + 1;
    }
    bound_ = pageEnd(known_) < limitEnd_ ? pageEnd(known_) : limitEnd_;
    return true;
}

// The 64 candidates at p (16-byte aligned), their first bytes also tested
// for the terminator. Unless kBothScreens, the last-byte screens wait for a
// first-byte pass.
template <bool kBothScreens>
__attribute__((always_inline, no_sanitize_address))  // may read past the terminator, in its page
inline ZeroTerminatedSearch::Trip ZeroTerminatedSearch::trip(const uint8_t* p) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i x1 = _mm_load_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i x2 = _mm_load_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i x3 = _mm_load_si128(reinterpret_cast<const __m128i*>(p + 48));
    // A zero byte is the least of the trip's bytes.
    const __m128i zeros =
        _mm_cmpeq_epi8(_mm_min_epu8(_mm_min_epu8(x0, x1), _mm_min_epu8(x2, x3)), zero);
    __m128i s0 = _mm_cmpeq_epi8(x0, first_), s1 = _mm_cmpeq_epi8(x1, first_);
    __m128i s2 = _mm_cmpeq_epi8(x2, first_), s3 = _mm_cmpeq_epi8(x3, first_);
    if (!kBothScreens && !anyLane(_mm_or_si128(anyOf(s0, s1, s2, s3), zeros))) return Trip::Nothing;
    const auto* const q = reinterpret_cast<const __m128i*>(p + lastOffset_);
    s0 = _mm_and_si128(s0, _mm_cmpeq_epi8(_mm_loadu_si128(q), last_));
    s1 = _mm_and_si128(s1, _mm_cmpeq_epi8(_mm_loadu_si128(q + 1), last_));
    s2 = _mm_and_si128(s2, _mm_cmpeq_epi8(_mm_loadu_si128(q + 2), last_));
    s3 = _mm_and_si128(s3, _mm_cmpeq_epi8(_mm_loadu_si128(q + 3), last_));
    if (!anyLane(_mm_or_si128(anyOf(s0, s1, s2, s3), zeros))) return Trip::FirstBytePassed;
    if (anyLane(zeros)) {
        const uint64_t z = laneMask64(_mm_cmpeq_epi8(x0, zero), _mm_cmpeq_epi8(x1, zero),
                                      _mm_cmpeq_epi8(x2, zero), _mm_cmpeq_epi8(x3, zero));
        result_ = finishAt(p, (p - s_) + lowestLane64(z));
        return Trip::Done;
    }
    const int32_t lane = verifyZeroTerminated(laneMask64(s0, s1, s2, s3), p, pattern_, patternLen_,
                                              patternHead_, headLanes_);
    if (lane < 0) return Trip::FirstBytePassed;
    result_ = matchAt((p - s_) + lane, p + 64);
    return Trip::Done;
}

__attribute__((no_sanitize_address))  // the trips are inlined here
detail::ZeroTerminatedFind ZeroTerminatedSearch::run() {
    // The first stretch is measured outright; a source that ends in it is
    // searched as a counted string.
    const int64_t head = span_ + 64;
    const int64_t measured = detail::measureZeroTerminated(s_, head < limit_ ? head : limit_);
    if (measured < head) {
        const int32_t n = static_cast<int32_t>(measured);
        return {n >= patternLen_ ? findSubstring<Forward>(s_, n, pattern_, patternLen_) : -1, measured};
    }
    // The first 64 candidates lie in the measured stretch.
    const int32_t lane =
        verifyInOrder<Forward>(screen64(s_, lastOffset_, first_, last_), s_, pattern_, patternLen_);
    if (lane >= 0) return matchAt(lane, s_ + measured);

    known_ = s_ + measured;
    bound_ = pageEnd(known_) < limitEnd_ ? pageEnd(known_) : limitEnd_;
    const uint8_t* p = alignDown<16>(s_ + 64);
    const uint8_t* const tripsStart = p;
    int64_t firstPasses = 0;
    // The last trip start before the bound, kept at hand for the loops.
    const uint8_t* lastStart = bound_ - span_;
    for (;; p += 64) {
        if (p > lastStart) {
            if (!extendBound(p)) return result_;
            lastStart = bound_ - span_;
        }
        const Trip t = trip<false>(p);
        if (t == Trip::Nothing) continue;
        if (t == Trip::Done) return result_;
        if (firstByteIsCommon(++firstPasses, p - tripsStart)) {
            p += 64;
            break;
        }
    }
    for (;; p += 64) {
        if (p > lastStart) {
            if (!extendBound(p)) return result_;
            lastStart = bound_ - span_;
        }
        if (trip<true>(p) == Trip::Done) return result_;
    }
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
    constexpr int64_t kLimit = kMaxZeroTerminatedLength;
    const int64_t patternLen = detail::measureZeroTerminated(pattern, kLimit);
    if (patternLen >= kLimit) return StatusBadLength;
    detail::ZeroTerminatedFind result;
    if (patternLen == 0)
        result = {-1, detail::measureZeroTerminated(src, kLimit)};
    else if (patternLen == 1)
        result = detail::findByteZeroTerminated(src, pattern[0], kLimit);
    else
        result = ZeroTerminatedSearch(src, pattern, static_cast<int32_t>(patternLen), kLimit).run();
    if (result.length >= kLimit) return StatusBadLength;
    *index = static_cast<int32_t>(result.found);
    return StatusOk;
}

}  // namespace nemch
