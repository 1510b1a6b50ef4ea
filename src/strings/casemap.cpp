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

#include "frame/simd.h"
#include "strings/byte_range.h"

namespace nemch {
namespace {

using namespace simd;

// lddqu: an unaligned load that may fetch the two aligned blocks it spans.
inline __m128i loadSpanning(const uint8_t* p) {
    return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p));
}
// Exactly the low 8 or 4 bytes of v.
inline void storeLow8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline void storeLow4(uint8_t* p, __m128i v) {
    storeUint32(p, static_cast<uint32_t>(_mm_cvtsi128_si32(v)));
}


void mapShort(const uint8_t* src, uint8_t* dst, int32_t len, const ByteRangeMap& map) {
    if (len >= 8) {
        storeLow8(dst, map.apply(loadLow8(src)));
        src += 8;
        dst += 8;
        len -= 8;
    }
    if (len >= 4) {
        storeLow4(dst, map.apply(loadLow4(src)));
        src += 4;
        dst += 4;
        len -= 4;
    }
    for (int32_t i = 0; i < len; ++i) dst[i] = map.apply(src[i]);
}

// len >= 16; the source is loaded with LoadSource.
template <__m128i (*LoadSource)(const uint8_t*)>
void mapLongAlignedStores(const uint8_t* src, uint8_t* dst, const uint8_t* dstEnd,
                          const ByteRangeMap& shared) {
    // A private copy: the stores cannot alias it, so its registers stay put.
    const ByteRangeMap map = shared;
    for (; dstEnd - dst >= 64; src += 64, dst += 64) {
        const __m128i v0 = LoadSource(src), v1 = LoadSource(src + 16);
        const __m128i v2 = LoadSource(src + 32), v3 = LoadSource(src + 48);
        storeAligned(dst, map.apply(v0));
        storeAligned(dst + 16, map.apply(v1));
        storeAligned(dst + 32, map.apply(v2));
        storeAligned(dst + 48, map.apply(v3));
    }
    for (; dstEnd - dst >= 16; src += 16, dst += 16) storeAligned(dst, map.apply(LoadSource(src)));
}

void mapLong(const uint8_t* src, uint8_t* dst, int32_t len, const ByteRangeMap& map) {
    const uint8_t* const srcLast = src + len - 16;
    uint8_t* const dstLast = dst + len - 16;
    const uint8_t* const dstEnd = dst + len;
    if (const uintptr_t mis = misalignment16(dst)) {
        storeUnaligned(dst, map.apply(loadSpanning(src)));
        src += 16 - mis;
        dst += 16 - mis;
    }
    if (misalignment16(src) == 0)
        mapLongAlignedStores<loadAligned>(src, dst, dstEnd, map);
    else
        mapLongAlignedStores<loadSpanning>(src, dst, dstEnd, map);
    if (misalignment16(dstEnd) != 0) storeUnaligned(dstLast, map.apply(loadSpanning(srcLast)));
}

void mapRange(const uint8_t* src, uint8_t* dst, int32_t len, const ByteRangeMap& map) {
    if (len >= 16)
        mapLong(src, dst, len, map);
    else
        mapShort(src, dst, len, map);
}

}  // namespace

namespace detail {

void mapByteRange(const uint8_t* src, uint8_t* dst, int32_t len, uint8_t low, uint8_t high,
                  uint8_t increment) {
    mapRange(src, dst, len, ByteRangeMap(low, high, increment));
}

void mapByteRangeInPlace(uint8_t* srcDst, int32_t len, uint8_t low, uint8_t high,
                         uint8_t increment) {
    mapRange(srcDst, srcDst, len, ByteRangeMap(low, high, increment));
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
