// Loads, stores and lane helpers shared by the kernels (not exported).
//
// Every load reads exactly the bytes its name says and no more, so a kernel
// that stays inside its ranges with these helpers never touches a byte
// outside them.
#pragma once
#include <emmintrin.h>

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

// The byte in all 16 lanes.
inline __m128i broadcast(uint8_t v) { return _mm_set1_epi8(static_cast<char>(v)); }

// ---- Lane masks ------------------------------------------------------------

// Bit i set when the top bit of lane i is; lane compares give all-ones lanes.
inline uint32_t laneMask(__m128i laneResults) {
    return static_cast<uint32_t>(_mm_movemask_epi8(laneResults));
}
// Bit i set when lane i of a equals lane i of b.
inline uint32_t equalMask(__m128i a, __m128i b) { return laneMask(_mm_cmpeq_epi8(a, b)); }
inline bool anyLane(__m128i laneResults) { return _mm_movemask_epi8(laneResults) != 0; }

// The lowest / highest set bit of a nonzero mask.
inline int32_t lowestLane(uint32_t mask) { return __builtin_ctz(mask); }
inline int32_t highestLane(uint32_t mask) { return 31 - __builtin_clz(mask); }
inline int32_t lowestLane64(uint64_t mask) { return __builtin_ctzll(mask); }
inline int32_t highestLane64(uint64_t mask) { return 63 - __builtin_clzll(mask); }

// ---- Alignment -------------------------------------------------------------

// The offset of p within its 16-byte block (0..15).
inline uintptr_t misalignment16(const void* p) { return reinterpret_cast<uintptr_t>(p) & 15; }
inline bool isAligned16(const void* p) { return misalignment16(p) == 0; }

}  // namespace nemch::simd
