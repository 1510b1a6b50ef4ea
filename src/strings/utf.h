// UTF-8 / UTF-16 conversion: implementations for the other families and the
// tests.
#pragma once
#include <cstdint>

#include "nemch.h"

namespace nemch {
Status nemsConvertUTF_8u16u_impl(const uint8_t* src, int32_t* srcLen, uint16_t* dst,
                                 int32_t* dstLen, int32_t bigEndian);
Status nemsConvertUTF_16u8u_impl(const uint16_t* src, int32_t* srcLen, uint8_t* dst,
                                 int32_t* dstLen, int32_t bigEndian);
}  // namespace nemch
