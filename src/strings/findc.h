// Single-byte search: implementations for the other families.
#pragma once
#include <cstdint>

#include "nemch.h"

namespace nemch {
Status nemsFindC_8u_impl(const uint8_t* src, int32_t srcLen, uint8_t value, int32_t* index);
Status nemsFindRevC_8u_impl(const uint8_t* src, int32_t srcLen, uint8_t value, int32_t* index);
Status nemsFindC_Z_8u_impl(const uint8_t* src, uint8_t value, int32_t* index);

// Zero-terminated strings must be shorter than this many bytes.
inline constexpr int64_t kMaxZeroTerminatedLength = int64_t{1} << 31;

namespace detail {
// Position of the first / last of the len bytes at src equal to value, or -1.
// No checks; len >= 0.
int32_t findByteForward(const uint8_t* src, int32_t len, uint8_t value);
int32_t findByteBackward(const uint8_t* src, int32_t len, uint8_t value);

// Number of bytes before the first zero byte of s, looking at no more than
// limit bytes: a result equal to limit means no zero among them. Reads only
// pages that hold the bytes it counts or the zero that ends them; a read may
// run past that zero, within its page.
int64_t measureZeroTerminated(const uint8_t* s, int64_t limit);

// A search of a zero-terminated string: the first position found (-1 for
// none before the terminator) and the string's length, capped at the limit.
struct ZeroTerminatedFind {
    int64_t found;
    int64_t length;
};

// The first byte of s equal to value (not 0), looking at no more than limit
// bytes for the terminator; reads as measureZeroTerminated does.
ZeroTerminatedFind findByteZeroTerminated(const uint8_t* s, uint8_t value, int64_t limit);
}  // namespace detail
}  // namespace nemch
