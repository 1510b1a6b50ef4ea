// Trimming: implementations for the other families.
#pragma once
#include <cstdint>

#include "nemch.h"

namespace nemch {
// Declares byte-string trimming against one value or a set of bytes, with explicit int32_t lengths
// and the outcome returned as Status.
Status nemsTrimC_8u_impl(const uint8_t* src, int32_t srcLen, uint8_t value, uint8_t* dst,
                         int32_t* dstLen);
// With no separate source length, len has to carry the input length in as well as the result out.
Status nemsTrimC_8u_I_impl(uint8_t* srcDst, int32_t* len, uint8_t value);
// The set is counted in single bytes, so a multi-byte UTF-8 character cannot be one member.
Status nemsTrimCAny_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* trimSet,
                            int32_t trimSetLen, uint8_t* dst, int32_t* dstLen);
Status nemsTrimStartCAny_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* trimSet,
                                 int32_t trimSetLen, uint8_t* dst, int32_t* dstLen);
Status nemsTrimEndCAny_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* trimSet,
                               int32_t trimSetLen, uint8_t* dst, int32_t* dstLen);
}  // namespace nemch
