// Byte-set search: implementations for the other families.
#pragma once
#include <cstdint>

#include "nemch.h"

namespace nemch {
Status nemsFindCAny_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* anyOf,
                            int32_t anyOfLen, int32_t* index);
Status nemsFindRevCAny_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* anyOf,
                               int32_t anyOfLen, int32_t* index);

// Sets longer than this are searched with the generic kernels on every
// processor (and never lead to the feature query).
inline constexpr int32_t kMaxSse42SetLength = 80;
}  // namespace nemch
