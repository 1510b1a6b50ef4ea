// Block copy and move for the rest of the library (not exported).
#pragma once
#include <cstdint>

#include "nemch.h"

namespace nemch {

// Copies len bytes from src to dst; the ranges must not overlap.
// Null src or dst: StatusNullPointer; len < 1: StatusBadSize (nothing written).
Status copyBytes(const uint8_t* src, uint8_t* dst, int32_t len);

// Copies len bytes from src to dst as if through an intermediate buffer, so
// the ranges may overlap. Same checks as copyBytes.
Status moveBytes(const uint8_t* src, uint8_t* dst, int32_t len);

namespace detail {
// The copy kernel, with the length at which it switches to streaming
// (non-temporal) stores given by the caller; 0 means never stream.
void copyBytesKernel(const uint8_t* src, uint8_t* dst, int32_t len, int64_t streamThreshold);
// Half the largest cache the processor reports, or 0 where it reports none.
int64_t streamingThreshold();
// Half the size of the largest cache among the descriptors of CPUID leaf 2
// (the four registers as the instruction returns them), or 0 when the leaf
// is not in the one-iteration form or names no cache of the table.
int64_t cacheThresholdFromLeaf2(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx);
void moveBytesKernel(const uint8_t* src, uint8_t* dst, int32_t len);
}  // namespace detail

}  // namespace nemch
