// Plain byte-loop models of the comparison exports.
#pragma once
#include <cstdint>

namespace ref {

inline uint8_t foldCapital(uint8_t x) {
    return (x >= 'A' && x <= 'Z') ? static_cast<uint8_t>(x + 0x20) : x;
}

// Returns the difference of the first unequal bytes, not just a sign: "a" against "c" gives -2. A
// len of 0 compares equal.
inline int32_t compare(const uint8_t* a, const uint8_t* b, int32_t len) {
    for (int32_t i = 0; i < len; ++i)
        if (a[i] != b[i]) return int32_t{a[i]} - int32_t{b[i]};
    return 0;
}

inline int32_t equal(const uint8_t* a, const uint8_t* b, int32_t len) {
    return compare(a, b, len) == 0 ? 1 : 0;
}

inline int32_t compareIgnoreCaseLatin(const uint8_t* a, const uint8_t* b, int32_t len) {
    for (int32_t i = 0; i < len; ++i) {
        // Folding to small letters decides the order against bytes between the cases: 'A' against
        // '_' gives 97 - 95 = 2, not -30.
        const uint8_t x = foldCapital(a[i]), y = foldCapital(b[i]);
        if (x != y) return int32_t{x} - int32_t{y};
    }
    return 0;
}

}  // namespace ref
