// ASCII case mapping, out of place and in place.
//
// One byte x becomes x + increment when low <= x <= high, and stays otherwise.
// Ranges of 16 bytes or more: when the destination is misaligned, the first
// 16 bytes are mapped with an unaligned store and the pointers step to the
// destination's next 16-byte boundary; then aligned stores, 64 and 16 bytes
// per step (the source loaded with lddqu unless it is aligned too); the last
// 1 to 15 bytes are mapped again as the last 16 of the range. The overlaps
// read bytes a second time, possibly already mapped, which leaves them
// unchanged because the mapped range never maps into itself. Shorter ranges
// go 8, 4 and 1 byte at a time, so that no byte outside the buffers is read or
// written.
#include "strings/casemap.h"

#include <emmintrin.h>
#include <pmmintrin.h>

#include <cstdint>

namespace nemch {
namespace {

inline __m128i load16(const uint8_t* p) {
    return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i load16Aligned(const uint8_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void store16Aligned(uint8_t* p, __m128i v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline void store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline __m128i load4(const uint8_t* p) {
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(static_cast<int32_t>(v));
}
inline void store4(uint8_t* p, __m128i v) {
    const uint32_t x = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
    __builtin_memcpy(p, &x, 4);
}

inline uintptr_t misalignment(const uint8_t* p) { return reinterpret_cast<uintptr_t>(p) & 15; }

// x is in range when x - low (mod 256) is at most high - low.
struct ByteMap {
    uint8_t low, span, increment;
    __m128i biasV, limitV, incrementV;

    ByteMap(uint8_t lo, uint8_t hi, uint8_t inc)
        : low(lo), span(static_cast<uint8_t>(hi - lo)), increment(inc),
          biasV(_mm_set1_epi8(static_cast<char>(0x80 - lo))),
          limitV(_mm_set1_epi8(static_cast<char>(-128 + (hi - lo)))),
          incrementV(_mm_set1_epi8(static_cast<char>(inc))) {}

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

void mapShort(const uint8_t* src, uint8_t* dst, int32_t len, const ByteMap& map) {
    if (len >= 8) {
        store8(dst, map.apply(load8(src)));
        src += 8;
        dst += 8;
        len -= 8;
    }
    if (len >= 4) {
        store4(dst, map.apply(load4(src)));
        src += 4;
        dst += 4;
        len -= 4;
    }
    for (int32_t i = 0; i < len; ++i) dst[i] = map.apply(src[i]);
}

// len >= 16; the source is loaded with LoadSource.
template <__m128i (*LoadSource)(const uint8_t*)>
void mapLongAlignedStores(const uint8_t* src, uint8_t* dst, const uint8_t* dstEnd,
                          const ByteMap& shared) {
    // A private copy: the stores cannot alias it, so its registers stay put.
    const ByteMap map = shared;
    for (; dstEnd - dst >= 64; src += 64, dst += 64) {
        const __m128i v0 = LoadSource(src), v1 = LoadSource(src + 16);
        const __m128i v2 = LoadSource(src + 32), v3 = LoadSource(src + 48);
        store16Aligned(dst, map.apply(v0));
        store16Aligned(dst + 16, map.apply(v1));
        store16Aligned(dst + 32, map.apply(v2));
        store16Aligned(dst + 48, map.apply(v3));
    }
    for (; dstEnd - dst >= 16; src += 16, dst += 16) store16Aligned(dst, map.apply(LoadSource(src)));
}

void mapLong(const uint8_t* src, uint8_t* dst, int32_t len, const ByteMap& map) {
    const uint8_t* const srcLast = src + len - 16;
    uint8_t* const dstLast = dst + len - 16;
    const uint8_t* const dstEnd = dst + len;
    if (const uintptr_t mis = misalignment(dst)) {
        store16(dst, map.apply(load16(src)));
        src += 16 - mis;
        dst += 16 - mis;
    }
    if (misalignment(src) == 0)
        mapLongAlignedStores<load16Aligned>(src, dst, dstEnd, map);
    else
        mapLongAlignedStores<load16>(src, dst, dstEnd, map);
    if (misalignment(dstEnd) != 0) store16(dstLast, map.apply(load16(srcLast)));
}

void mapRange(const uint8_t* src, uint8_t* dst, int32_t len, const ByteMap& map) {
    if (len >= 16)
        mapLong(src, dst, len, map);
    else
        mapShort(src, dst, len, map);
}

}  // namespace

namespace detail {

void mapByteRange(const uint8_t* src, uint8_t* dst, int32_t len, uint8_t low, uint8_t high,
                  uint8_t increment) {
    mapRange(src, dst, len, ByteMap(low, high, increment));
}

void mapByteRangeInPlace(uint8_t* srcDst, int32_t len, uint8_t low, uint8_t high,
                         uint8_t increment) {
    mapRange(srcDst, srcDst, len, ByteMap(low, high, increment));
}

}  // namespace detail

namespace {
constexpr uint8_t kToSmall = 0x20;
constexpr uint8_t kToCapital = static_cast<uint8_t>(-0x20);
}  // namespace

Status nemsLowercaseLatin_8u_impl(const uint8_t* src, uint8_t* dst, int32_t srcLen) {
    if (!src || !dst) return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    detail::mapByteRange(src, dst, srcLen, 'A', 'Z', kToSmall);
    return StatusOk;
}

Status nemsUppercaseLatin_8u_impl(const uint8_t* src, uint8_t* dst, int32_t srcLen) {
    if (!src || !dst) return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    detail::mapByteRange(src, dst, srcLen, 'a', 'z', kToCapital);
    return StatusOk;
}

Status nemsLowercaseLatin_8u_I_impl(uint8_t* srcDst, int32_t srcLen) {
    if (!srcDst) return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    detail::mapByteRangeInPlace(srcDst, srcLen, 'A', 'Z', kToSmall);
    return StatusOk;
}

Status nemsUppercaseLatin_8u_I_impl(uint8_t* srcDst, int32_t srcLen) {
    if (!srcDst) return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    detail::mapByteRangeInPlace(srcDst, srcLen, 'a', 'z', kToCapital);
    return StatusOk;
}

}  // namespace nemch
