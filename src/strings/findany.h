// Byte-set search: implementations for the other families.
#pragma once
#include <cstdint>

#include "nemch.h"

namespace nemch {
Status nemsFindCAny_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* anyOf,
                            int32_t anyOfLen, int32_t* index);
Status nemsFindRevCAny_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* anyOf,
                               int32_t anyOfLen, int32_t* index);

// Only sets of up to this many bytes lead to the feature query; longer ones
// are searched as they would be without SSE4.2.
inline constexpr int32_t kMaxSse42SetLength = 80;
}  // namespace nemch
