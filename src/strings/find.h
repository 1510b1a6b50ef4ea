// Substring search: implementations for the other families.
#pragma once
#include <cstdint>

#include "nemch.h"

namespace nemch {
// Searches for substrings forwards or backwards; a miss stores -1 and still returns StatusOk.
Status nemsFind_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* pattern,
                        int32_t patternLen, int32_t* index);
Status nemsFindRev_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* pattern,
                           int32_t patternLen, int32_t* index);
// Leaves *index unwritten when either string reaches kMaxZeroTerminatedLength, which returns
// StatusBadLength.
Status nemsFind_Z_8u_impl(const uint8_t* src, const uint8_t* pattern, int32_t* index);
}  // namespace nemch
