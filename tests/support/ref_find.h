// Plain reference models of the single-byte and substring searches: one
// obvious loop each, for comparison with the kernels.
#pragma once
#include <cstdint>
#include <cstring>

namespace ref {

inline int32_t findByte(const uint8_t* s, int32_t n, uint8_t v) {
    for (int32_t i = 0; i < n; ++i)
        if (s[i] == v) return i;
    return -1;
}

inline int32_t findByteRev(const uint8_t* s, int32_t n, uint8_t v) {
    for (int32_t i = n - 1; i >= 0; --i)
        if (s[i] == v) return i;
    return -1;
}

// The empty pattern is never found.
inline int32_t find(const uint8_t* s, int32_t n, const uint8_t* p, int32_t m) {
    if (m == 0 || m > n) return -1;
    for (int32_t i = 0; i + m <= n; ++i)
        if (std::memcmp(s + i, p, static_cast<size_t>(m)) == 0) return i;
    return -1;
}

inline int32_t findRev(const uint8_t* s, int32_t n, const uint8_t* p, int32_t m) {
    if (m == 0 || m > n) return -1;
    for (int32_t i = n - m; i >= 0; --i)
        if (std::memcmp(s + i, p, static_cast<size_t>(m)) == 0) return i;
    return -1;
}

}  // namespace ref
