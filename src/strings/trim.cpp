// Trimming of one byte value or of a set of bytes at the ends of a string.
//
// Every trim first finds the kept range [begin, end) and then copies (or, in
// place, moves) it with the block copy.
//  - One value: 32-bit words compared with the value in all four bytes, after
//    a byte loop up to a 4-byte boundary; strings under 16 bytes go byte by
//    byte.
//  - A set, generic: one byte at a time is tested for membership, with a
//    test chosen by the set's length (a plain compare, 2/4/8 lanes in an
//    integer, 16 lanes in a register, or a sweep over longer sets).
//  - A set, SSE4.2: the explicit-length string compare in masked negative
//    polarity reports the bytes of a 16-byte block that are in none of the
//    set; sets above 16 bytes are compared chunk by chunk and the per-chunk
//    byte masks ANDed.
// Blocks lie at multiples of 16 from the start of the source; the last
// len % 16 bytes, like a set chunk under 16 bytes, are gathered in pieces of
// 1, 2, 4 and 8 bytes, so no byte outside the source or the set is read.
#include "strings/trim.h"

#include <emmintrin.h>
#include <nmmintrin.h>

#include <cstdint>
#include <cstring>

#include "frame/copy.h"
#include "frame/feature.h"
#include "frame/simd.h"

#define NEMCH_SSE42 __attribute__((target("sse4.2")))

namespace nemch {
namespace {

using namespace simd;

// ---- Loads -------------------------------------------------------------------

// The n (0..15) bytes at p in lanes 0..n-1, zero above, gathered from their
// end downwards in pieces of 1, 2, 4 and 8 bytes; reads exactly those bytes.
inline __m128i gatherFromEnd(const uint8_t* p, int32_t n) {
    int32_t at = n;
    uint64_t above = 0;  // the bytes p[at..n), lowest first
    if (n & 1) {
        at -= 1;
        above = p[at];
    }
    if (n & 2) {
        at -= 2;
        above = (above << 16) | loadUint16(p + at);
    }
    if (n & 4) {
        at -= 4;
        above = (above << 32) | loadUint32(p + at);
    }
    const __m128i high = _mm_cvtsi64_si128(static_cast<int64_t>(above));
    if (n & 8) return _mm_unpacklo_epi64(loadLow8(p), high);
    return high;
}

// A set of up to 16 bytes in one register.
inline __m128i setRegister(const uint8_t* set, int32_t setLen) {
    return setLen == 16 ? loadUnaligned(set) : gatherFromEnd(set, setLen);
}

struct KeptRange {
    int32_t begin;
    int32_t end;
    int32_t length() const { return end - begin; }
};

enum class TrimEnds { Start, End, Both };

constexpr KeptRange kNothingKept = {0, 0};

// ---- One value -----------------------------------------------------------------

inline bool onWordBoundary(const uint8_t* p) { return (reinterpret_cast<uintptr_t>(p) & 3) == 0; }

// Position of the first of the len bytes at p that differs from value, or len.
int32_t firstOtherThan(const uint8_t* p, int32_t len, uint8_t value) {
    int32_t i = 0;
    if (len >= 16) {
        for (; !onWordBoundary(p + i); ++i)
            if (p[i] != value) return i;
        const uint32_t word = value * 0x01010101u;
        for (; len - i >= 16; i += 16) {
            const uint32_t differ =
                (loadUint32(p + i) ^ word) | (loadUint32(p + i + 4) ^ word) |
                (loadUint32(p + i + 8) ^ word) | (loadUint32(p + i + 12) ^ word);
            if (differ != 0) break;
        }
        for (; len - i >= 4; i += 4)
            if (loadUint32(p + i) != word) break;
    }
    for (; i < len; ++i)
        if (p[i] != value) return i;
    return len;
}

// Position of the last of the len bytes at p that differs from value, or -1.
int32_t lastOtherThan(const uint8_t* p, int32_t len, uint8_t value) {
    int32_t end = len;
    if (len >= 16) {
        for (; !onWordBoundary(p + end); --end)
            if (p[end - 1] != value) return end - 1;
        const uint32_t word = value * 0x01010101u;
        for (; end >= 16; end -= 16) {
            const uint32_t differ =
                (loadUint32(p + end - 4) ^ word) | (loadUint32(p + end - 8) ^ word) |
                (loadUint32(p + end - 12) ^ word) | (loadUint32(p + end - 16) ^ word);
            if (differ != 0) break;
        }
        for (; end >= 4; end -= 4)
            if (loadUint32(p + end - 4) != word) break;
    }
    for (; end > 0; --end)
        if (p[end - 1] != value) return end - 1;
    return -1;
}

KeptRange keptRangeOfValue(const uint8_t* p, int32_t len, uint8_t value) {
    const int32_t begin = firstOtherThan(p, len, value);
    if (begin == len) return kNothingKept;
    // p[begin] differs from value, so the trailing scan stops at it at the latest.
    const int32_t last = begin + lastOtherThan(p + begin, len - begin, value);
    return {begin, last + 1};
}

// ---- Set membership for the generic trims --------------------------------------

struct MemberOfOne {
    uint8_t member;
    MemberOfOne(const uint8_t* set, int32_t) : member(set[0]) {}
    bool operator()(uint8_t byte) const { return byte == member; }
};

// The set's bytes in the low lanes of an integer of Lanes (2, 4 or 8) bytes;
// a byte is a member when its copy in every lane equals a set byte in a lane
// below the set's length.
template <int Lanes>
struct MemberOfLanes {
    static constexpr uint64_t kAll = Lanes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * Lanes)) - 1;
    static constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full & kAll;
    static constexpr uint64_t kOnes = 0x0101010101010101ull & kAll;
    uint64_t bytes = 0;
    uint64_t validHighBits;

    MemberOfLanes(const uint8_t* set, int32_t setLen)
        : validHighBits((setLen == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * setLen)) - 1) &
                        0x8080808080808080ull) {
        std::memcpy(&bytes, set, static_cast<size_t>(setLen));
    }
    bool operator()(uint8_t byte) const {
        const uint64_t x = bytes ^ (byte * kOnes);
        // 0x80 exactly in the lanes where x is zero.
        const uint64_t zeroLanes = ~(((x & kLow7) + kLow7) | x | kLow7) & kAll;
        return (zeroLanes & validHighBits) != 0;
    }
};

// Sets of 9 to 16 bytes in one register; lanes past the set are masked off.
struct MemberOfRegister {
    __m128i bytes;
    uint32_t validLanes;
    MemberOfRegister(const uint8_t* set, int32_t setLen)
        : bytes(setRegister(set, setLen)), validLanes((1u << setLen) - 1) {}
    bool operator()(uint8_t byte) const {
        const __m128i hits = _mm_cmpeq_epi8(bytes, broadcast(byte));
        return (laneMask(hits) & validLanes) != 0;
    }
};

// Sets above 16 bytes, swept in steps of Step (8 or 16) bytes; the last step
// is taken from the end of the set and overlaps the one before it.
template <int Step>
struct MemberBySweep {
    const uint8_t* set;
    int32_t lastStep;
    MemberBySweep(const uint8_t* s, int32_t setLen) : set(s), lastStep(setLen - Step) {}

    static __m128i stepAt(const uint8_t* p) { return Step == 16 ? loadUnaligned(p) : loadLow8(p); }
    bool operator()(uint8_t byte) const {
        const __m128i needle = broadcast(byte);
        __m128i hits = _mm_cmpeq_epi8(stepAt(set + lastStep), needle);
        for (int32_t at = 0; at < lastStep; at += Step)
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(stepAt(set + at), needle));
        constexpr uint32_t kStepLanes = Step == 16 ? 0xFFFFu : 0xFFu;
        return (laneMask(hits) & kStepLanes) != 0;
    }
};

template <class Member>
KeptRange keptRangeByByte(const uint8_t* src, int32_t len, TrimEnds ends, const Member& member) {
    int32_t begin = 0;
    int32_t end = len;
    if (ends != TrimEnds::End) {
        while (begin < end && member(src[begin])) ++begin;
        if (begin == end) return kNothingKept;
    }
    if (ends != TrimEnds::Start) {
        while (end > begin && member(src[end - 1])) --end;
        if (begin == end) return kNothingKept;
    }
    return {begin, end};
}

// Sets of more than this many bytes are swept 16 bytes at a time.
constexpr int32_t kWideSweepSetLength = 64;

KeptRange keptRangeGeneric(const uint8_t* src, int32_t len, const uint8_t* set, int32_t setLen,
                           TrimEnds ends) {
    if (setLen == 0) return {0, len};
    if (len == 0) return kNothingKept;
    if (setLen == 1) return keptRangeByByte(src, len, ends, MemberOfOne(set, setLen));
    if (setLen == 2) return keptRangeByByte(src, len, ends, MemberOfLanes<2>(set, setLen));
    if (setLen <= 4) return keptRangeByByte(src, len, ends, MemberOfLanes<4>(set, setLen));
    if (setLen <= 8) return keptRangeByByte(src, len, ends, MemberOfLanes<8>(set, setLen));
    if (setLen <= 16) return keptRangeByByte(src, len, ends, MemberOfRegister(set, setLen));
    if (setLen <= kWideSweepSetLength)
        return keptRangeByByte(src, len, ends, MemberBySweep<8>(set, setLen));
    return keptRangeByByte(src, len, ends, MemberBySweep<16>(set, setLen));
}

// ---- SSE4.2 set trims ------------------------------------------------------------

// Masked negative polarity: a lane past the block's length never counts as
// a kept byte, so a short block's unused lanes stay out of every answer.
constexpr int kFirstKeptMode = _SIDD_UBYTE_OPS | _SIDD_CMP_EQUAL_ANY |
                               _SIDD_MASKED_NEGATIVE_POLARITY | _SIDD_LEAST_SIGNIFICANT;
constexpr int kLastKeptMode = _SIDD_UBYTE_OPS | _SIDD_CMP_EQUAL_ANY |
                              _SIDD_MASKED_NEGATIVE_POLARITY | _SIDD_MOST_SIGNIFICANT;
constexpr int kKeptMaskMode =
    _SIDD_UBYTE_OPS | _SIDD_CMP_EQUAL_ANY | _SIDD_MASKED_NEGATIVE_POLARITY | _SIDD_UNIT_MASK;
constexpr int kFirstFlaggedMode =
    _SIDD_UBYTE_OPS | _SIDD_CMP_EQUAL_ANY | _SIDD_POSITIVE_POLARITY | _SIDD_LEAST_SIGNIFICANT;
constexpr int kLastFlaggedMode =
    _SIDD_UBYTE_OPS | _SIDD_CMP_EQUAL_ANY | _SIDD_POSITIVE_POLARITY | _SIDD_MOST_SIGNIFICANT;

// A set of 1 to 16 bytes held in one register.
struct SetInOneRegister {
    __m128i bytes;
    int32_t len;
    SetInOneRegister(const uint8_t* set, int32_t setLen)
        : bytes(setRegister(set, setLen)), len(setLen) {}

    // Lane of the first / last of the blockLen bytes not in the set, or 16.
    NEMCH_SSE42 int32_t firstKept(__m128i block, int32_t blockLen) const {
        return _mm_cmpestri(bytes, len, block, blockLen, kFirstKeptMode);
    }
    NEMCH_SSE42 int32_t lastKept(__m128i block, int32_t blockLen) const {
        return _mm_cmpestri(bytes, len, block, blockLen, kLastKeptMode);
    }
};

// A set of more than 16 bytes as 16-byte chunks from its start; the last
// chunk, of 1 to 16 bytes, is gathered once.
struct SetInChunks {
    const uint8_t* set;
    int32_t fullChunks;
    __m128i last;
    int32_t lastLen;

    SetInChunks(const uint8_t* s, int32_t setLen)
        : set(s), fullChunks((setLen - 1) / 16), lastLen(setLen - 16 * fullChunks) {
        last = setRegister(set + 16 * fullChunks, lastLen);
    }

    // 0xFF in the lanes of the block's bytes that are in no chunk of the set.
    NEMCH_SSE42 __m128i keptLanes(__m128i block, int32_t blockLen) const {
        __m128i kept = _mm_cmpestrm(last, lastLen, block, blockLen, kKeptMaskMode);
        for (int32_t j = 0; j < fullChunks && !_mm_testz_si128(kept, kept); ++j)
            kept = _mm_and_si128(kept, _mm_cmpestrm(loadUnaligned(set + 16 * j), 16, block,
                                                    blockLen, kKeptMaskMode));
        return kept;
    }
    NEMCH_SSE42 int32_t firstKept(__m128i block, int32_t blockLen) const {
        return _mm_cmpestri(_mm_set1_epi8(-1), 16, keptLanes(block, blockLen), blockLen,
                            kFirstFlaggedMode);
    }
    NEMCH_SSE42 int32_t lastKept(__m128i block, int32_t blockLen) const {
        return _mm_cmpestri(_mm_set1_epi8(-1), 16, keptLanes(block, blockLen), blockLen,
                            kLastFlaggedMode);
    }
};

// Position of the first byte of the source not in the set, or len.
template <class Set>
NEMCH_SSE42 int32_t firstKeptSse42(const uint8_t* src, int32_t len, const Set& set) {
    int32_t pos = 0;
    for (; len - pos >= 16; pos += 16) {
        const int32_t lane = set.firstKept(loadUnaligned(src + pos), 16);
        if (lane < 16) return pos + lane;
    }
    const int32_t rest = len - pos;
    if (rest != 0) {
        const int32_t lane = set.firstKept(gatherFromEnd(src + pos, rest), rest);
        if (lane < rest) return pos + lane;
    }
    return len;
}

// One past the last byte of the source not in the set, or 0.
template <class Set>
NEMCH_SSE42 int32_t lastKeptSse42(const uint8_t* src, int32_t len, const Set& set) {
    const int32_t rest = len & 15;
    const int32_t whole = len - rest;
    if (rest != 0) {
        const int32_t lane = set.lastKept(gatherFromEnd(src + whole, rest), rest);
        if (lane < rest) return whole + lane + 1;
    }
    for (int32_t pos = whole; pos > 0; pos -= 16) {
        const int32_t lane = set.lastKept(loadUnaligned(src + pos - 16), 16);
        if (lane < 16) return pos - 16 + lane + 1;
    }
    return 0;
}

template <class Set>
NEMCH_SSE42 KeptRange keptRangeByBlock(const uint8_t* src, int32_t len, TrimEnds ends,
                                       const Set& set) {
    int32_t begin = 0;
    if (ends != TrimEnds::End) {
        begin = firstKeptSse42(src, len, set);
        if (begin == len) return kNothingKept;
        if (ends == TrimEnds::Start) return {begin, len};
    }
    // A two-ended trim's trailing scan stops at src[begin] at the latest.
    const int32_t end = lastKeptSse42(src, len, set);
    if (end == 0) return kNothingKept;
    return {begin, end};
}

NEMCH_SSE42 KeptRange keptRangeSse42(const uint8_t* src, int32_t len, const uint8_t* set,
                                     int32_t setLen, TrimEnds ends) {
    if (setLen == 0) return {0, len};
    if (len == 0) return kNothingKept;
    if (setLen <= 16) return keptRangeByBlock(src, len, ends, SetInOneRegister(set, setLen));
    return keptRangeByBlock(src, len, ends, SetInChunks(set, setLen));
}

// ---- Output ----------------------------------------------------------------------

inline bool overlapping(const uint8_t* a, const uint8_t* b, int32_t n) {
    const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y + uintptr_t(n) && y < x + uintptr_t(n);
}

// Copies the kept bytes to dst. An output that overlaps them (which callers
// are told to avoid) gets the bytes a forward copy into a lower address
// would give, and never a mix, through the overlapping move.
Status storeKept(const uint8_t* src, KeptRange kept, uint8_t* dst, int32_t* dstLen) {
    const int32_t n = kept.length();
    if (n > 0) {
        if (overlapping(src + kept.begin, dst, n))
            moveBytes(src + kept.begin, dst, n);
        else
            copyBytes(src + kept.begin, dst, n);
    }
    *dstLen = n;
    return StatusOk;
}

Status trimBySet(const uint8_t* src, int32_t srcLen, const uint8_t* set, int32_t setLen,
                 uint8_t* dst, int32_t* dstLen, TrimEnds ends) {
    if (src == nullptr || set == nullptr || dst == nullptr || dstLen == nullptr)
        return StatusNullPointer;
    if (srcLen < 0 || setLen < 0) return StatusBadLength;
    const KeptRange kept = hasSse42() ? keptRangeSse42(src, srcLen, set, setLen, ends)
                                      : keptRangeGeneric(src, srcLen, set, setLen, ends);
    return storeKept(src, kept, dst, dstLen);
}

}  // namespace

Status nemsTrimC_8u_I_impl(uint8_t* srcDst, int32_t* len, uint8_t value) {
    if (srcDst == nullptr || len == nullptr) return StatusNullPointer;
    if (*len < 0) return StatusBadLength;
    const KeptRange kept = keptRangeOfValue(srcDst, *len, value);
    // The kept bytes move down (never up), so an overlapping move is safe.
    if (kept.length() > 0 && kept.begin > 0) moveBytes(srcDst + kept.begin, srcDst, kept.length());
    *len = kept.length();
    return StatusOk;
}

Status nemsTrimC_8u_impl(const uint8_t* src, int32_t srcLen, uint8_t value, uint8_t* dst,
                         int32_t* dstLen) {
    if (src == nullptr || dst == nullptr || dstLen == nullptr) return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    if (dst == src) {
        *dstLen = srcLen;
        return nemsTrimC_8u_I_impl(dst, dstLen, value);
    }
    return storeKept(src, keptRangeOfValue(src, srcLen, value), dst, dstLen);
}

Status nemsTrimCAny_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* trimSet,
                            int32_t trimSetLen, uint8_t* dst, int32_t* dstLen) {
    return trimBySet(src, srcLen, trimSet, trimSetLen, dst, dstLen, TrimEnds::Both);
}

Status nemsTrimStartCAny_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* trimSet,
                                 int32_t trimSetLen, uint8_t* dst, int32_t* dstLen) {
    return trimBySet(src, srcLen, trimSet, trimSetLen, dst, dstLen, TrimEnds::Start);
}

Status nemsTrimEndCAny_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* trimSet,
                               int32_t trimSetLen, uint8_t* dst, int32_t* dstLen) {
    return trimBySet(src, srcLen, trimSet, trimSetLen, dst, dstLen, TrimEnds::End);
}

}  // namespace nemch
