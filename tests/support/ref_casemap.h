// Plain byte-loop models of the Latin case mappings.
#pragma once
#include <cstdint>

namespace ref {

inline uint8_t toSmall(uint8_t x) {
    // Only ASCII letters move: 'A' (65) becomes 'a' (97), and bytes from 0x80 up pass through.
    return (x >= 'A' && x <= 'Z') ? static_cast<uint8_t>(x + 32) : x;
}
inline uint8_t toCapital(uint8_t x) {
    return (x >= 'a' && x <= 'z') ? static_cast<uint8_t>(x - 32) : x;
}

inline void lowercase(const uint8_t* src, uint8_t* dst, int32_t len) {
    // Each byte is read before the same index is written, so src and dst may be the same buffer.
    for (int32_t i = 0; i < len; ++i) dst[i] = toSmall(src[i]);
}
inline void uppercase(const uint8_t* src, uint8_t* dst, int32_t len) {
    for (int32_t i = 0; i < len; ++i) dst[i] = toCapital(src[i]);
}

}  // namespace ref
