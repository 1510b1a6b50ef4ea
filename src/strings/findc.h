// Single-byte search: implementations for the other families.
#pragma once
#include <cstdint>

#include "nemch.h"

namespace nemch {
Status nemsFindC_8u_impl(const uint8_t* src, int32_t srcLen, uint8_t value, int32_t* index);
Status nemsFindRevC_8u_impl(const uint8_t* src, int32_t srcLen, uint8_t value, int32_t* index);
Status nemsFindC_Z_8u_impl(const uint8_t* src, uint8_t value, int32_t* index);
}  // namespace nemch
