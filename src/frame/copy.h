// Block copy and move for the rest of the library (not exported).
#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/simd.h"
#include "nemch.h"

namespace nemch {

// Copies len bytes from src to dst; the ranges must not overlap.
// Null src or dst: StatusNullPointer; len < 1: StatusBadSize (nothing written).
Status copyBytes(const uint8_t* src, uint8_t* dst, int32_t len);

// Copies len bytes from src to dst as if through an intermediate buffer, so
// the ranges may overlap. Same checks as copyBytes.
Status moveBytes(const uint8_t* src, uint8_t* dst, int32_t len);

// Copies n bytes, 0 <= n <= 16, in at most three loads and three stores,
// taken from both ends of the range so that they stay inside it. Every load
// comes before the first store, so the ranges may overlap. For callers that
// copy many short pieces, where a call would cost more than the copy.
inline void copyShortPiece(const uint8_t* src, uint8_t* dst, size_t n) {
    using namespace simd;
    if (n >= 8) {
        const uint64_t a = loadUint64(src), b = loadUint64(src + n - 8);
        storeUint64(dst, a);
        storeUint64(dst + n - 8, b);
    } else if (n >= 4) {
        const uint32_t a = loadUint32(src), b = loadUint32(src + n - 4);
        storeUint32(dst, a);
        storeUint32(dst + n - 4, b);
    } else if (n != 0) {
        // Bytes 0, n/2 and n-1 cover every length from 1 to 3.
        const uint8_t a = src[0], b = src[n / 2], c = src[n - 1];
        dst[0] = a;
        dst[n / 2] = b;
        dst[n - 1] = c;
    }
}

namespace detail {
// The copy kernel, with the length from which it streams (non-temporal
// stores) given by the caller; 0 means never stream. len >= 1.
void copyBytesKernel(const uint8_t* src, uint8_t* dst, int32_t len, int64_t streamThreshold);
// The move kernel. len >= 1.
void moveBytesKernel(const uint8_t* src, uint8_t* dst, int32_t len);
}  // namespace detail

}  // namespace nemch
