// Plain reference models of the byte-set searches: one obvious loop each.
#pragma once
#include <cstdint>

namespace ref {

inline bool inByteSet(uint8_t byte, const uint8_t* set, int32_t setLen) {
    for (int32_t j = 0; j < setLen; ++j)
        if (set[j] == byte) return true;
    return false;
}

inline int32_t findAny(const uint8_t* s, int32_t n, const uint8_t* set, int32_t setLen) {
    for (int32_t i = 0; i < n; ++i)
        if (inByteSet(s[i], set, setLen)) return i;
    return -1;
}

inline int32_t findAnyRev(const uint8_t* s, int32_t n, const uint8_t* set, int32_t setLen) {
    for (int32_t i = n - 1; i >= 0; --i)
        if (inByteSet(s[i], set, setLen)) return i;
    return -1;
}

}  // namespace ref
