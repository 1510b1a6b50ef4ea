// Latin case mapping: implementations for the other families and the tests.
#pragma once
#include <cstdint>

#include "nemch.h"

namespace nemch {
Status nemsLowercaseLatin_8u_impl(const uint8_t* src, uint8_t* dst, int32_t srcLen);
Status nemsUppercaseLatin_8u_impl(const uint8_t* src, uint8_t* dst, int32_t srcLen);
Status nemsLowercaseLatin_8u_I_impl(uint8_t* srcDst, int32_t srcLen);
Status nemsUppercaseLatin_8u_I_impl(uint8_t* srcDst, int32_t srcLen);

namespace detail {
// Writes the len bytes of src to dst with every byte from low to high
// inclusive increased by increment (mod 256). dst is src itself or does not
// overlap it. The mapped range must not map into itself: bytes next to the
// ends may be mapped twice. No checks; len >= 0.
void mapByteRange(const uint8_t* src, uint8_t* dst, int32_t len, uint8_t low, uint8_t high,
                  uint8_t increment);
// The same on one buffer.
void mapByteRangeInPlace(uint8_t* srcDst, int32_t len, uint8_t low, uint8_t high,
                         uint8_t increment);
}  // namespace detail
}  // namespace nemch
