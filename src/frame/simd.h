// Loads, stores and lane helpers shared by the kernels (not exported).
//
// Every load reads exactly the bytes its name says and no more, so a kernel
// that stays inside its ranges with these helpers never touches a byte
// outside them.
#pragma once
#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstdint>
#include <cstring>

namespace nemch::simd {

// ---- Scalar pieces, any alignment ------------------------------------------

inline uint16_t loadUint16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
inline uint32_t loadUint32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline uint64_t loadUint64(const uint8_t* p) { uint64_t v; std::memcpy(&v, p, 8); return v; }
inline void storeUint16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void storeUint32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void storeUint64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// ---- 16-byte registers -----------------------------------------------------

// p must be 16-byte aligned.
inline __m128i loadAligned(const uint8_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i loadUnaligned(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// p must be 16-byte aligned.
inline void storeAligned(uint8_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
inline void storeUnaligned(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Exactly 8 bytes into the low lanes, the rest zero.
inline __m128i loadLow8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
// Exactly 4 bytes into the low lanes, the rest zero.
inline __m128i loadLow4(const uint8_t* p) {
    return _mm_cvtsi32_si128(static_cast<int32_t>(loadUint32(p)));
}

// The byte in all 16 lanes, moved into a register as a 32-bit value and
// shuffled: _mm_set1_epi8 may be compiled to a one-byte store read back by a
// wider load, which cannot be forwarded and waits for the store to complete.
inline __m128i broadcast(uint8_t v) {
    return _mm_shuffle_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

// The n (0..16) bytes at p in lanes 0..n-1, zero above. Two loads that may
// overlap, one from each end of the range, so that no byte outside it is
// read and no length needs a ladder of pieces.
inline __m128i loadUpTo16(const uint8_t* p, int32_t n) {
    if (n >= 8) {
        const uint64_t low = loadUint64(p);
        // Bytes 8..n-1 are the top n - 8 bytes of the 8 that end the range.
        const uint64_t high = n > 8 ? loadUint64(p + n - 8) >> (8 * (16 - n)) : 0;
        return _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<int64_t>(low)),
                                  _mm_cvtsi64_si128(static_cast<int64_t>(high)));
    }
    uint64_t v = 0;
    if (n >= 4)
        v = loadUint32(p) | uint64_t{loadUint32(p + n - 4)} << (8 * (n - 4));
    else if (n >= 2)
        v = loadUint16(p) | uint32_t{loadUint16(p + n - 2)} << (8 * (n - 2));
    else if (n == 1)
        v = p[0];
    return _mm_cvtsi64_si128(static_cast<int64_t>(v));
}

// ---- Lane masks ------------------------------------------------------------

// Bit i set when the top bit of lane i is; lane compares give all-ones lanes.
inline uint32_t laneMask(__m128i laneResults) {
    return static_cast<uint32_t>(_mm_movemask_epi8(laneResults));
}
// Bit i set when lane i of a equals lane i of b.
inline uint32_t equalMask(__m128i a, __m128i b) { return laneMask(_mm_cmpeq_epi8(a, b)); }
inline bool anyLane(__m128i laneResults) { return _mm_movemask_epi8(laneResults) != 0; }

// The lane masks of four registers of lane results, as 64 bits.
inline uint64_t laneMask64(__m128i r0, __m128i r1, __m128i r2, __m128i r3) {
    return uint64_t{laneMask(r0)} | (uint64_t{laneMask(r1)} << 16) |
           (uint64_t{laneMask(r2)} << 32) | (uint64_t{laneMask(r3)} << 48);
}

// Bit i set when byte i of the 32 / 64 bytes at p (any alignment) equals the
// byte broadcast in needle.
inline uint32_t equalMask32(const uint8_t* p, __m128i needle) {
    return equalMask(loadUnaligned(p), needle) | (equalMask(loadUnaligned(p + 16), needle) << 16);
}
inline uint64_t equalMask64(const uint8_t* p, __m128i needle) {
    return laneMask64(_mm_cmpeq_epi8(loadUnaligned(p), needle),
                      _mm_cmpeq_epi8(loadUnaligned(p + 16), needle),
                      _mm_cmpeq_epi8(loadUnaligned(p + 32), needle),
                      _mm_cmpeq_epi8(loadUnaligned(p + 48), needle));
}

// The lowest / highest set bit of a nonzero mask.
inline int32_t lowestLane(uint32_t mask) { return __builtin_ctz(mask); }
inline int32_t highestLane(uint32_t mask) { return 31 - __builtin_clz(mask); }
inline int32_t lowestLane64(uint64_t mask) { return __builtin_ctzll(mask); }
inline int32_t highestLane64(uint64_t mask) { return 63 - __builtin_clzll(mask); }

// The low n bits (n = 0..64).
inline uint64_t lowBits64(int32_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// ---- Alignment -------------------------------------------------------------

// The offset of p within its 16-byte block (0..15).
inline uintptr_t misalignment16(const void* p) { return reinterpret_cast<uintptr_t>(p) & 15; }
inline bool isAligned16(const void* p) { return misalignment16(p) == 0; }

template <uintptr_t N>
inline const uint8_t* alignDown(const uint8_t* p) {
    return p - (reinterpret_cast<uintptr_t>(p) & (N - 1));
}
template <uintptr_t N>
inline const uint8_t* alignUp(const uint8_t* p) {
    return p + ((N - (reinterpret_cast<uintptr_t>(p) & (N - 1))) & (N - 1));
}

// Pages are at least this large on every target, and aligned to it. A read
// that stays in a page holding a byte of the caller's data cannot fault,
// which the kernels for zero-terminated strings rely on.
inline constexpr uintptr_t kPageSize = 4096;

// True when the n bytes from p lie in p's page.
inline bool inOnePage(const uint8_t* p, uintptr_t n) {
    return (reinterpret_cast<uintptr_t>(p) & (kPageSize - 1)) <= kPageSize - n;
}
// The first byte after p's page.
inline const uint8_t* pageEnd(const uint8_t* p) { return alignDown<kPageSize>(p) + kPageSize; }

// ---- Scan direction --------------------------------------------------------
//
// A kernel that scans a range [begin, end) in blocks is written once over a
// direction. The cursor is the boundary between the bytes scanned and the
// bytes left: Forward starts it at begin and moves it up, Backward starts it
// at end and moves it down. Lanes count from a block's lowest address in both
// directions; the match a scan reports is the one met first, the lowest lane
// forwards and the highest backwards.

struct Forward {
    static const uint8_t* start(const uint8_t* begin, const uint8_t*) { return begin; }
    // The n bytes just ahead of the cursor.
    static const uint8_t* block(const uint8_t* cursor, intptr_t) { return cursor; }
    static const uint8_t* advance(const uint8_t* cursor, intptr_t n) { return cursor + n; }
    // Bytes left ahead of the cursor.
    static intptr_t left(const uint8_t* cursor, const uint8_t*, const uint8_t* end) {
        return end - cursor;
    }
    // The n bytes at the far edge of the range, where the scan ends.
    static const uint8_t* lastBlock(const uint8_t*, const uint8_t* end, intptr_t n) {
        return end - n;
    }
    // Bytes travelled from one cursor position to a later one.
    static intptr_t distance(const uint8_t* from, const uint8_t* to) { return to - from; }
    // The 16-byte boundary at or behind p (towards the bytes scanned).
    static const uint8_t* alignBehind(const uint8_t* p) { return alignDown<16>(p); }
    static int32_t pick(uint32_t mask) { return lowestLane(mask); }
    static int32_t pick(uint64_t mask) { return lowestLane64(mask); }
    // The lanes of a block of up to 64 bytes at `block` not yet scanned with the
    // cursor at `cursor` (which lies inside the block or at its edge).
    static uint64_t lanesAhead(const uint8_t* block, const uint8_t* cursor) {
        return ~lowBits64(static_cast<int32_t>(cursor - block));
    }
};

struct Backward {
    static const uint8_t* start(const uint8_t*, const uint8_t* end) { return end; }
    static const uint8_t* block(const uint8_t* cursor, intptr_t n) { return cursor - n; }
    static const uint8_t* advance(const uint8_t* cursor, intptr_t n) { return cursor - n; }
    static intptr_t left(const uint8_t* cursor, const uint8_t* begin, const uint8_t*) {
        return cursor - begin;
    }
    static const uint8_t* lastBlock(const uint8_t* begin, const uint8_t*, intptr_t) {
        return begin;
    }
    static intptr_t distance(const uint8_t* from, const uint8_t* to) { return from - to; }
    static const uint8_t* alignBehind(const uint8_t* p) { return alignUp<16>(p); }
    static int32_t pick(uint32_t mask) { return highestLane(mask); }
    static int32_t pick(uint64_t mask) { return highestLane64(mask); }
    static uint64_t lanesAhead(const uint8_t* block, const uint8_t* cursor) {
        return lowBits64(static_cast<int32_t>(cursor - block));
    }
};

}  // namespace nemch::simd
