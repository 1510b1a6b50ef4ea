// Byte sets: membership by nibble tables (SSSE3) and by the SSE4.2 string
// compares, and the scans over both.
//
// The scans follow the single-byte search: up to 64 bytes are covered by
// blocks of 16 from the near end of the range and one block at its far end
// (loads that overlap and never reach outside the range), or by one load of
// both ends of a range under 16 bytes; longer ranges by the 64 bytes at the
// near end, 64-byte blocks of aligned loads, and the 64 bytes at the far end.
// Bytes scanned twice held no hit the first time, so the hit met first is
// still the one reported.
#include "strings/byteset.h"

#include <emmintrin.h>
#include <nmmintrin.h>
#include <tmmintrin.h>

#include <cstdint>
#include <type_traits>

#include "frame/simd.h"

namespace nemch::byteset {
namespace {

using namespace simd;

// A set of bytes as two tables of 16 rows, one row per low nibble: bit h of
// low[l] stands for the byte 16h + l (h = 0..7), bit h - 8 of high[l] for the
// byte 16h + l (h = 8..15). Exact for every set.
struct NibbleTables {
    enum class Halves { Low, High, Both };  // the halves that hold members
    __m128i low;
    __m128i high;
    Halves halves;
};
using Halves = NibbleTables::Halves;

inline int32_t offsetOf(const uint8_t* p, const uint8_t* base) {
    return static_cast<int32_t>(p - base);
}

// ---- Nibble tables ---------------------------------------------------------------
//
// A byte x finds its row with pshufb, which reads lane x & 15 of the table
// and gives 0 where the top bit of x is set: x itself selects in the low
// table, x ^ 0x80 in the high one, and of the two lookups the one for the
// other half gives 0. The bit of x's high nibble in that row comes from a
// third, constant table.

// 1 << (h & 7) for the high nibble h.
alignas(16) constexpr uint8_t kBitOfHighNibble[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                      1, 2, 4, 8, 16, 32, 64, 128};

// Lane i in all 16 lanes, as a pshufb mask: the 16 bytes at offset 16 * i.
alignas(16) constexpr uint8_t kBroadcastLane[256] = {
#define NEMCH_LANE(i) i, i, i, i, i, i, i, i, i, i, i, i, i, i, i, i
    NEMCH_LANE(0),  NEMCH_LANE(1),  NEMCH_LANE(2),  NEMCH_LANE(3),
    NEMCH_LANE(4),  NEMCH_LANE(5),  NEMCH_LANE(6),  NEMCH_LANE(7),
    NEMCH_LANE(8),  NEMCH_LANE(9),  NEMCH_LANE(10), NEMCH_LANE(11),
    NEMCH_LANE(12), NEMCH_LANE(13), NEMCH_LANE(14), NEMCH_LANE(15),
#undef NEMCH_LANE
};
alignas(16) constexpr uint8_t kLaneNumbers[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                  11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                  22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

// Sets of up to this many bytes are folded into the rows in registers, 16
// set bytes at a time: each byte, broadcast, picks its row by comparison and
// ORs its bit in. Larger sets mark their members in a table of all 256 bytes
// and fold that into the rows 16 bytes at a time. (Setting the bits in the
// rows in memory, byte by byte, makes the loads of the rows wait until those
// stores are done.)
constexpr int32_t kInRegisterSetLength = 48;

NibbleTables makeNibbleTables(const uint8_t* set, int32_t setLen) {
    NibbleTables t;
    if (setLen <= kInRegisterSetLength) {
        const __m128i lowNibble = _mm_set1_epi8(0x0F);
        const __m128i low16 = loadAligned(kLaneNumbers);
        const __m128i high16 = loadAligned(kLaneNumbers + 16);
        __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
        for (int32_t at = 0; at < setLen; at += 16) {
            const int32_t n = setLen - at < 16 ? setLen - at : 16;
            const __m128i bytes = loadUpTo16(set + at, n);
            // Row number 0..31 (16 for the high half) and bit of each byte.
            const __m128i row = _mm_or_si128(
                _mm_and_si128(bytes, lowNibble),
                _mm_and_si128(_mm_srli_epi16(bytes, 3), _mm_set1_epi8(0x10)));
            const __m128i bit = _mm_shuffle_epi8(loadAligned(kBitOfHighNibble),
                                                 _mm_and_si128(_mm_srli_epi16(bytes, 4), lowNibble));
            for (int32_t i = 0; i < n; ++i) {
                const __m128i lane = loadAligned(kBroadcastLane + 16 * i);
                const __m128i r = _mm_shuffle_epi8(row, lane);
                const __m128i b = _mm_shuffle_epi8(bit, lane);
                low = _mm_or_si128(low, _mm_and_si128(_mm_cmpeq_epi8(r, low16), b));
                high = _mm_or_si128(high, _mm_and_si128(_mm_cmpeq_epi8(r, high16), b));
            }
        }
        t.low = low;
        t.high = high;
    } else {
        alignas(16) uint8_t marks[256];
        for (int32_t i = 0; i < 256; i += 16) storeAligned(marks + i, _mm_setzero_si128());
        for (int32_t i = 0; i < setLen; ++i) marks[set[i]] = 0xFF;
        // Row l of a half gets bit h & 7 from the mark of the byte 16h + l.
        __m128i rows[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
        for (int32_t h = 0; h < 16; ++h)
            rows[h >> 3] = _mm_or_si128(rows[h >> 3], _mm_and_si128(loadAligned(marks + 16 * h),
                                                                    broadcast(uint8_t(1u << (h & 7)))));
        t.low = rows[0];
        t.high = rows[1];
    }
    const __m128i zero = _mm_setzero_si128();
    const bool lowEmpty = equalMask(t.low, zero) == 0xFFFF;
    const bool highEmpty = equalMask(t.high, zero) == 0xFFFF;
    t.halves = highEmpty ? Halves::Low : lowEmpty ? Halves::High : Halves::Both;
    return t;
}

// The lanes of x whose bytes are members (kMembers) or are not (!kMembers),
// as 0xFF. H names the halves of the set that hold members, so that a set
// within one half takes one table lookup.
template <Halves H, bool kMembers>
inline __m128i laneTest(const NibbleTables& t, __m128i x) {
    const __m128i highNibble = _mm_and_si128(_mm_srli_epi16(x, 4), _mm_set1_epi8(0x0F));
    const __m128i bit = _mm_shuffle_epi8(loadAligned(kBitOfHighNibble), highNibble);
    __m128i row;
    if (H == Halves::Low) {
        row = _mm_shuffle_epi8(t.low, x);
    } else {
        row = _mm_shuffle_epi8(t.high, _mm_xor_si128(x, _mm_set1_epi8(static_cast<char>(0x80))));
        if (H == Halves::Both) row = _mm_or_si128(row, _mm_shuffle_epi8(t.low, x));
    }
    const __m128i inRow = _mm_and_si128(row, bit);
    return kMembers ? _mm_cmpeq_epi8(inRow, bit) : _mm_cmpeq_epi8(inRow, _mm_setzero_si128());
}

// Bit i set for each hit among the 16 / 64 bytes at p.
template <Halves H, bool kMembers>
inline uint32_t hits16(const NibbleTables& t, const uint8_t* p) {
    return laneMask(laneTest<H, kMembers>(t, loadUnaligned(p)));
}
template <Halves H, bool kMembers>
inline uint64_t hits64(const NibbleTables& t, const uint8_t* p) {
    return laneMask64(laneTest<H, kMembers>(t, loadUnaligned(p)),
                      laneTest<H, kMembers>(t, loadUnaligned(p + 16)),
                      laneTest<H, kMembers>(t, loadUnaligned(p + 32)),
                      laneTest<H, kMembers>(t, loadUnaligned(p + 48)));
}

template <class Dir, Halves H, bool kMembers>
int32_t scanNibblesShort(const uint8_t* src, int32_t len, const NibbleTables& t) {
    const uint8_t* const end = src + len;
    if (len >= 16) {
        const uint8_t* cursor = Dir::start(src, end);
        for (; Dir::left(cursor, src, end) > 16; cursor = Dir::advance(cursor, 16)) {
            const uint8_t* const block = Dir::block(cursor, 16);
            if (const uint32_t m = hits16<H, kMembers>(t, block))
                return offsetOf(block, src) + Dir::pick(m);
        }
        const uint8_t* const block = Dir::lastBlock(src, end, 16);
        if (const uint32_t m = hits16<H, kMembers>(t, block)) return offsetOf(block, src) + Dir::pick(m);
        return -1;
    }
    // Lanes past the range hold zeros, which must not count.
    const uint32_t m = laneMask(laneTest<H, kMembers>(t, loadUpTo16(src, len))) & ((1u << len) - 1);
    return m ? Dir::pick(m) : -1;
}

template <class Dir, Halves H, bool kMembers>
int32_t scanNibblesLong(const uint8_t* src, int32_t len, const NibbleTables& t) {
    const uint8_t* const end = src + len;
    const uint8_t* cursor = Dir::start(src, end);
    const uint8_t* edge = Dir::block(cursor, 64);
    if (const uint64_t m = hits64<H, kMembers>(t, edge)) return offsetOf(edge, src) + Dir::pick(m);

    cursor = Dir::alignBehind(Dir::advance(cursor, 64));
    const uint8_t* const blocksEnd = Dir::advance(cursor, Dir::left(cursor, src, end) & ~intptr_t{63});
    for (; cursor != blocksEnd; cursor = Dir::advance(cursor, 64)) {
        const uint8_t* const p = Dir::block(cursor, 64);
        const __m128i h0 = laneTest<H, kMembers>(t, loadAligned(p));
        const __m128i h1 = laneTest<H, kMembers>(t, loadAligned(p + 16));
        const __m128i h2 = laneTest<H, kMembers>(t, loadAligned(p + 32));
        const __m128i h3 = laneTest<H, kMembers>(t, loadAligned(p + 48));
        if (!anyLane(_mm_or_si128(_mm_or_si128(h0, h1), _mm_or_si128(h2, h3)))) continue;
        return offsetOf(p, src) + Dir::pick(laneMask64(h0, h1, h2, h3));
    }
    if (Dir::left(cursor, src, end) == 0) return -1;
    edge = Dir::lastBlock(src, end, 64);
    if (const uint64_t m = hits64<H, kMembers>(t, edge)) return offsetOf(edge, src) + Dir::pick(m);
    return -1;
}

template <class Dir, Halves H, bool kMembers>
inline int32_t scanNibbles(const uint8_t* src, int32_t len, const NibbleTables& t) {
    return len <= 64 ? scanNibblesShort<Dir, H, kMembers>(src, len, t)
                     : scanNibblesLong<Dir, H, kMembers>(src, len, t);
}

// ---- SSE4.2 string compares ---------------------------------------------------------

#define NEMCH_SSE42 __attribute__((target("sse4.2")))

// The first (forward) or last (backward) member, or non-member, of a block,
// for a set of up to 16 bytes in one register.
//
// The explicit-length compare answers sooner, the implicit-length one runs
// more compares at a time, so short ranges take the first and long ones the
// second. With implicit lengths the set ends at its first zero lane and the
// block at its first zero byte: a set that holds the zero byte is always
// compared with explicit lengths, and a block that holds one, where the cut
// can hide the answer, is compared again with them.
template <class Dir, bool kMembers>
struct SmallSetBlocks {
    static constexpr int kMode =
        _SIDD_UBYTE_OPS | _SIDD_CMP_EQUAL_ANY |
        (kMembers ? _SIDD_POSITIVE_POLARITY : _SIDD_MASKED_NEGATIVE_POLARITY) |
        (std::is_same_v<Dir, Forward> ? _SIDD_LEAST_SIGNIFICANT : _SIDD_MOST_SIGNIFICANT);

    __m128i set;
    int32_t setLen;
    bool setHasZero;

    // Lane of the answer among the first n bytes of block, or n or more.
    NEMCH_SSE42 int32_t explicitLane(__m128i block, int32_t n) const {
        return _mm_cmpestri(set, setLen, block, n, kMode);
    }
    // Lane of the answer among the 16 bytes of block, or 16.
    NEMCH_SSE42 int32_t implicitLane(__m128i block) const {
        if (__builtin_expect(!setHasZero, 1)) {
            // One instruction gives both (the flag tells of a zero byte in
            // the block).
            const int32_t i = _mm_cmpistri(set, block, kMode);
            const bool blockHasZero = _mm_cmpistrz(set, block, kMode);
            // Forwards, a lane found before the block's first zero is the
            // answer.
            if (__builtin_expect(!blockHasZero, 1) || (std::is_same_v<Dir, Forward> && i < 16))
                return i;
        }
        return explicitLane(block, 16);
    }
};

template <class Dir, bool kMembers>
__attribute__((always_inline)) NEMCH_SSE42 inline int32_t scanSmallSet(
    const uint8_t* src, int32_t len, const SmallSetBlocks<Dir, kMembers>& blocks) {
    if (len < 16) {
        const int32_t i = blocks.explicitLane(loadUpTo16(src, len), len);
        return i < len ? i : -1;
    }
    const uint8_t* const end = src + len;
    const uint8_t* cursor = Dir::start(src, end);
    if (len <= 64) {
        // The blocks written out: from the near end, then the one at the far
        // end.
        const uint8_t* block = Dir::block(cursor, 16);
        int32_t i = blocks.explicitLane(loadUnaligned(block), 16);
        if (i < 16) return offsetOf(block, src) + i;
        if (len > 32) {
            block = Dir::block(Dir::advance(cursor, 16), 16);
            i = blocks.explicitLane(loadUnaligned(block), 16);
            if (i < 16) return offsetOf(block, src) + i;
            if (len > 48) {
                block = Dir::block(Dir::advance(cursor, 32), 16);
                i = blocks.explicitLane(loadUnaligned(block), 16);
                if (i < 16) return offsetOf(block, src) + i;
            }
        }
        block = Dir::lastBlock(src, end, 16);
        i = blocks.explicitLane(loadUnaligned(block), 16);
        return i < 16 ? offsetOf(block, src) + i : -1;
    }
    for (; Dir::left(cursor, src, end) > 16; cursor = Dir::advance(cursor, 16)) {
        const uint8_t* const block = Dir::block(cursor, 16);
        const int32_t i = blocks.implicitLane(loadUnaligned(block));
        if (i < 16) return offsetOf(block, src) + i;
    }
    const uint8_t* const block = Dir::lastBlock(src, end, 16);
    const int32_t i = blocks.implicitLane(loadUnaligned(block));
    return i < 16 ? offsetOf(block, src) + i : -1;
}

// ---- Kernels ---------------------------------------------------------------------

// The member searches and the kept ranges over nibble tables. The tables'
// halves are settled once; Scan::find runs the scan for them.
struct NibbleScan {
    NibbleTables tables;

    template <class Dir, bool kMembers>
    int32_t find(const uint8_t* src, int32_t len) const {
        switch (tables.halves) {
            case Halves::Low: return scanNibbles<Dir, Halves::Low, kMembers>(src, len, tables);
            case Halves::High: return scanNibbles<Dir, Halves::High, kMembers>(src, len, tables);
            case Halves::Both: break;
        }
        return scanNibbles<Dir, Halves::Both, kMembers>(src, len, tables);
    }
};

// The same with the SSE4.2 string compares, for sets of 1 to 16 bytes.
struct SmallSetScan {
    __m128i set;
    int32_t setLen;
    bool setHasZero;
    NEMCH_SSE42 SmallSetScan(const uint8_t* s, int32_t n)
        : set(loadUpTo16(s, n)), setLen(n),
          setHasZero((equalMask(set, _mm_setzero_si128()) & ((1u << n) - 1)) != 0) {}

    template <class Dir, bool kMembers>
    NEMCH_SSE42 int32_t find(const uint8_t* src, int32_t len) const {
        return scanSmallSet<Dir, kMembers>(src, len,
                                          SmallSetBlocks<Dir, kMembers>{set, setLen, setHasZero});
    }
};

// Sets of 17 to 80 bytes with the SSE4.2 string compares: the set in up to
// five registers of 16 bytes (the last of 1 to 16), a mask compare per
// register and 16 source bytes. That costs more per block than the nibble
// tables but nothing to prepare, so the 64 bytes at the near end of a scan
// are compared so, and the rest of a longer scan, if the answer is not
// there, goes to nibble tables built when first needed.
struct MidSetScan {
    static constexpr int32_t kEdge = 64;

    __m128i chunk[5];
    int32_t chunkLen[5];
    int32_t chunks;
    const uint8_t* set;
    int32_t setLen;
    mutable NibbleTables tables;
    mutable bool haveTables = false;

    NEMCH_SSE42 MidSetScan(const uint8_t* s, int32_t n) : chunks((n + 15) / 16), set(s), setLen(n) {
        for (int32_t j = 0; j < chunks; ++j) {
            chunkLen[j] = n - 16 * j < 16 ? n - 16 * j : 16;
            chunk[j] = chunkLen[j] == 16 ? loadUnaligned(s + 16 * j)
                                         : loadUpTo16(s + 16 * j, chunkLen[j]);
        }
    }

    // Bit i set for each hit among the first n (1..16) bytes of block.
    template <bool kMembers>
    NEMCH_SSE42 uint32_t hits(__m128i block, int32_t n) const {
        constexpr int kMode = _SIDD_UBYTE_OPS | _SIDD_CMP_EQUAL_ANY | _SIDD_UNIT_MASK |
                              (kMembers ? _SIDD_POSITIVE_POLARITY : _SIDD_MASKED_NEGATIVE_POLARITY);
        __m128i m = _mm_cmpestrm(chunk[0], chunkLen[0], block, n, kMode);
        for (int32_t j = 1; j < chunks; ++j) {
            const __m128i mj = _mm_cmpestrm(chunk[j], chunkLen[j], block, n, kMode);
            // A member of some chunk; a non-member of every chunk.
            m = kMembers ? _mm_or_si128(m, mj) : _mm_and_si128(m, mj);
        }
        return laneMask(m);
    }

    // The answer among the first len (<= kEdge) bytes at src, or -1.
    template <class Dir, bool kMembers>
    NEMCH_SSE42 int32_t findNear(const uint8_t* src, int32_t len) const {
        if (len < 16) {
            const uint32_t m = hits<kMembers>(loadUpTo16(src, len), len);
            return m ? Dir::pick(m) : -1;
        }
        const uint8_t* const end = src + len;
        const uint8_t* cursor = Dir::start(src, end);
        for (; Dir::left(cursor, src, end) > 16; cursor = Dir::advance(cursor, 16)) {
            const uint8_t* const block = Dir::block(cursor, 16);
            if (const uint32_t m = hits<kMembers>(loadUnaligned(block), 16))
                return offsetOf(block, src) + Dir::pick(m);
        }
        const uint8_t* const block = Dir::lastBlock(src, end, 16);
        const uint32_t m = hits<kMembers>(loadUnaligned(block), 16);
        return m ? offsetOf(block, src) + Dir::pick(m) : -1;
    }

    template <class Dir, bool kMembers>
    NEMCH_SSE42 int32_t find(const uint8_t* src, int32_t len) const {
        constexpr bool kForward = std::is_same_v<Dir, Forward>;
        const int32_t nearLen = len < kEdge ? len : kEdge;
        const uint8_t* const nearBytes = kForward ? src : src + len - nearLen;
        const int32_t i = findNear<Dir, kMembers>(nearBytes, nearLen);
        if (i >= 0) return offsetOf(nearBytes, src) + i;
        if (len == nearLen) return -1;
        if (!haveTables) {
            tables = makeNibbleTables(set, setLen);
            haveTables = true;
        }
        const NibbleScan rest{tables};
        const uint8_t* const restBytes = kForward ? src + kEdge : src;
        const int32_t j = rest.find<Dir, kMembers>(restBytes, len - kEdge);
        return j >= 0 ? offsetOf(restBytes, src) + j : -1;
    }
};

template <class Scan>
__attribute__((always_inline)) inline KeptRange keptRange(const Scan& scan, const uint8_t* src,
                                                          int32_t len, bool trimStart, bool trimEnd) {
    int32_t begin = 0;
    if (trimStart) {
        begin = scan.template find<Forward, false>(src, len);
        if (begin < 0) return {0, 0};
        if (!trimEnd) return {begin, len};
    }
    // Trimming both ends, the backward scan stops at src[begin] at the latest.
    const int32_t last = scan.template find<Backward, false>(src + begin, len - begin);
    if (last < 0) return {0, 0};
    return {begin, begin + last + 1};
}

}  // namespace

NEMCH_SSE42 int32_t firstMemberSse42(const uint8_t* src, int32_t len, const uint8_t* set,
                                     int32_t setLen) {
    if (setLen <= 16) return SmallSetScan(set, setLen).find<Forward, true>(src, len);
    return MidSetScan(set, setLen).find<Forward, true>(src, len);
}
NEMCH_SSE42 int32_t lastMemberSse42(const uint8_t* src, int32_t len, const uint8_t* set,
                                    int32_t setLen) {
    if (setLen <= 16) return SmallSetScan(set, setLen).find<Backward, true>(src, len);
    return MidSetScan(set, setLen).find<Backward, true>(src, len);
}
int32_t firstMemberNibbles(const uint8_t* src, int32_t len, const uint8_t* set, int32_t setLen) {
    return NibbleScan{makeNibbleTables(set, setLen)}.find<Forward, true>(src, len);
}
int32_t lastMemberNibbles(const uint8_t* src, int32_t len, const uint8_t* set, int32_t setLen) {
    return NibbleScan{makeNibbleTables(set, setLen)}.find<Backward, true>(src, len);
}

NEMCH_SSE42 KeptRange keptRangeSse42(const uint8_t* src, int32_t len, const uint8_t* set,
                                     int32_t setLen, bool trimStart, bool trimEnd) {
    if (setLen <= 16) return keptRange(SmallSetScan(set, setLen), src, len, trimStart, trimEnd);
    return keptRange(MidSetScan(set, setLen), src, len, trimStart, trimEnd);
}
KeptRange keptRangeNibbles(const uint8_t* src, int32_t len, const uint8_t* set, int32_t setLen,
                           bool trimStart, bool trimEnd) {
    return keptRange(NibbleScan{makeNibbleTables(set, setLen)}, src, len, trimStart, trimEnd);
}

}  // namespace nemch::byteset
