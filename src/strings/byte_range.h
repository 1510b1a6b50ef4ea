// Adds a fixed increment to every byte of one range, the step shared by the
// case mapping and the case-insensitive comparison.
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "frame/simd.h"

namespace nemch {

// Adds `increment` to every byte from `low` to `high` inclusive: a byte x is
// in range when x - low (mod 256) is at most high - low.
struct ByteRangeMap {
    uint8_t low, span, increment;
    __m128i biasV, limitV, incrementV;

    ByteRangeMap(uint8_t lo, uint8_t hi, uint8_t inc)
        : low(lo), span(static_cast<uint8_t>(hi - lo)), increment(inc),
          biasV(simd::broadcast(static_cast<uint8_t>(0x80 - lo))),
          limitV(simd::broadcast(static_cast<uint8_t>(-128 + (hi - lo)))),
          incrementV(simd::broadcast(inc)) {}

    uint8_t apply(uint8_t x) const {
        return static_cast<uint8_t>(x - low) <= span ? static_cast<uint8_t>(x + increment) : x;
    }
    // x - low, moved to the signed range by adding 0x80, lies from -128 to
    // -128 + span exactly for the bytes in range.
    __m128i apply(__m128i x) const {
        const __m128i outOfRange = _mm_cmpgt_epi8(_mm_add_epi8(x, biasV), limitV);
        return _mm_add_epi8(x, _mm_andnot_si128(outOfRange, incrementV));
    }
};

}  // namespace nemch
