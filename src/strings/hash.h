// String hashes: implementations for the other families.
#pragma once
#include <cstdint>

#include "nemch.h"

namespace nemch {
// Null pointers or a negative length return an error before *result is written; an empty string
// hashes to 0.
Status nemsHash_8u32u_impl(const uint8_t* src, int32_t srcLen, uint32_t* result);
// src may sit at an odd address, since units are read through memcpy.
Status nemsHash_16u32u_impl(const uint16_t* src, int32_t srcLen, uint32_t* result);
Status nemsHashSJ2_8u32u_impl(const uint8_t* src, int32_t srcLen, uint32_t* result);
Status nemsHashSJ2_16u32u_impl(const uint16_t* src, int32_t srcLen, uint32_t* result);
// A zero unit ends the hash before srcLen does; with no units before it the result is 5381.
Status nemsHashMSCS_8u32u_impl(const uint8_t* src, int32_t srcLen, uint32_t* result);
Status nemsHashMSCS_16u32u_impl(const uint16_t* src, int32_t srcLen, uint32_t* result);
}  // namespace nemch
