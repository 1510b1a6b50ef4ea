// Comparison: implementations for the other families and the tests.
#pragma once
#include <cstdint>

#include "nemch.h"

namespace nemch {
Status nemsCompare_8u_impl(const uint8_t* src1, const uint8_t* src2, int32_t srcLen,
                           int32_t* result);
Status nemsEqual_8u_impl(const uint8_t* src1, const uint8_t* src2, int32_t srcLen,
                         int32_t* result);
Status nemsCompareIgnoreCaseLatin_8u_impl(const uint8_t* src1, const uint8_t* src2,
                                          int32_t srcLen, int32_t* result);

namespace detail {
// src1[i] - src2[i] at the first index below len where the bytes differ, or 0.
// No checks; len >= 0.
int32_t compareBytes(const uint8_t* src1, const uint8_t* src2, int32_t len);
// 1 when the first len bytes agree, otherwise 0.
int32_t equalBytes(const uint8_t* src1, const uint8_t* src2, int32_t len);
// As compareBytes after every byte from low to high inclusive has had
// increment added (mod 256) on both sides.
int32_t compareFolded(const uint8_t* src1, const uint8_t* src2, int32_t len, uint8_t low,
                      uint8_t high, uint8_t increment);
}  // namespace detail
}  // namespace nemch
