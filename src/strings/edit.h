// Joining, splitting and editing: implementations for the other families.
#pragma once
#include <cstdint>

#include "nemch.h"

namespace nemch {
// Joins, splits and edits byte strings, reporting through a Status. Sources come with explicit
// lengths, so those and not a terminator bound them. The concatenations take no capacity for dst,
// so the caller must provide room for the whole joined result.
Status nemsConcat_8u_impl(const uint8_t* src1, int32_t src1Len, const uint8_t* src2, int32_t src2Len,
                          uint8_t* dst);
Status nemsConcat_8u_D2L_impl(const uint8_t* const* srcList, const int32_t* srcLenList, int32_t listCount,
                              uint8_t* dst);
Status nemsConcatC_8u_D2L_impl(const uint8_t* const* srcList, const int32_t* srcLenList,
                               int32_t listCount, uint8_t delim, uint8_t* dst);
Status nemsSplitC_8u_D2L_impl(const uint8_t* src, int32_t srcLen, uint8_t delim, uint8_t* const* dstList,
                              int32_t* dstLenList, int32_t* dstCount);
Status nemsInsert_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* insertion,
                          int32_t insertionLen, uint8_t* dst, int32_t startIndex);
// Only the current length of srcDst is passed, not its capacity, so the caller must leave room for
// insertionLen more bytes.
Status nemsInsert_8u_I_impl(const uint8_t* insertion, int32_t insertionLen, uint8_t* srcDst,
                            int32_t* srcDstLen, int32_t startIndex);
Status nemsRemove_8u_impl(const uint8_t* src, int32_t srcLen, uint8_t* dst, int32_t startIndex,
                          int32_t removeLen);
Status nemsRemove_8u_I_impl(uint8_t* srcDst, int32_t* srcDstLen, int32_t startIndex, int32_t removeLen);
// srcLen follows dst here; swapping one byte value for another keeps the length.
Status nemsReplaceC_8u_impl(const uint8_t* src, uint8_t* dst, int32_t srcLen, uint8_t oldValue,
                            uint8_t newValue);
}  // namespace nemch
