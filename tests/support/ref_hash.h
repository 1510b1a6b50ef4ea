// Plain loops of the three string hashes, one unit at a time, as references.
#pragma once
#include <cstddef>
#include <cstdint>

namespace refhash {

template <class Unit>
uint32_t shiftXor(const Unit* p, size_t n) {
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i) h = (h << 1) ^ p[i];
    return h;
}

template <class Unit>
uint32_t sj2(const Unit* p, size_t n) {
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i) h = h * 31u + p[i];
    return h;
}

// Stops at the first zero unit, which is not hashed.
template <class Unit>
uint32_t mscs(const Unit* p, size_t n) {
    uint32_t h = 5381;
    for (size_t i = 0; i < n && p[i] != 0; ++i) h = (h * 33u) ^ p[i];
    return h;
}

}  // namespace refhash
