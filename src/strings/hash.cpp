// String hashes over 8-bit and 16-bit code units.
//
// Shift-XOR:      h = 0,    h = (h << 1) ^ u
// SJ2:            h = 0,    h = h * 31 + u
// MSCS:           h = 5381, h = (h * 33) ^ u, up to the first zero unit
// All arithmetic is modulo 2^32 and units are unsigned.
#include "strings/hash.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace nemch {

namespace {

constexpr uint32_t kSj2Multiplier = 31;
constexpr uint32_t kMscsInitial = 5381;
constexpr uint32_t kMscsMultiplier = 33;

// A 16-bit unit read without assuming the pointer's alignment.
inline uint32_t unitAt(const uint16_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t unitAt(const uint8_t* p) { return *p; }

// ---- Shift-XOR ----------------------------------------------------------------

// The shift-XOR hash of n units is the XOR of u[i] << (n - 1 - i), so a unit
// 32 or more places from the end is shifted out entirely: only the last 32
// units count.

// Shift-XOR hash of exactly 32 bytes. With j = 8q + r, byte b[j] lands at bit
// 31 - j = (24 - 8q) + (7 - r): the 32-bit word W_r holding b[r], b[8 + r],
// b[16 + r], b[24 + r] from high to low byte, shifted left by 7 - r, carries
// the bytes r, 8 + r, 16 + r, 24 + r, and the hash is the XOR of those eight
// shifted words. Two interleaves build W_0..W_3 in one register and W_4..W_7
// in another; three XOR-folds with shifts of 4, 2 and 1 combine them.
uint32_t shiftXorLast32(const uint8_t* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));       // b0..b15
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));  // b16..b31
    // 16-bit lane r: b[24 + r] low, b[16 + r] high; and b[8 + r] low, b[r] high.
    const __m128i low = _mm_unpacklo_epi8(_mm_unpackhi_epi64(b, b), b);
    const __m128i high = _mm_unpacklo_epi8(_mm_unpackhi_epi64(a, a), a);
    const __m128i w0to3 = _mm_unpacklo_epi16(low, high);
    const __m128i w4to7 = _mm_unpackhi_epi16(low, high);
    // E_k = W_{4+k} ^ (W_k << 4), then F = E_{2,3} ^ (E_{0,1} << 2), F1 ^ (F0 << 1).
    const __m128i e = _mm_xor_si128(w4to7, _mm_slli_epi32(w0to3, 4));
    const __m128i f = _mm_xor_si128(_mm_srli_si128(e, 8), _mm_slli_epi32(e, 2));
    const __m128i g = _mm_xor_si128(_mm_srli_si128(f, 4), _mm_slli_epi32(f, 1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(g));
}

// XOR of g[i] << (k - 1 - i) over a group of k bytes, so that a group joins
// the hash as h = (h << k) ^ group. The 8- and 16-byte groups run two chains,
// one over the even and one over the odd bytes.
inline uint32_t group2(const uint8_t* g) { return (uint32_t{g[0]} << 1) ^ g[1]; }
inline uint32_t group4(const uint8_t* g) {
    return (uint32_t{g[0]} << 3) ^ (uint32_t{g[1]} << 2) ^ (uint32_t{g[2]} << 1) ^ g[3];
}
template <int K>
inline uint32_t groupByTwoChains(const uint8_t* g) {
    uint32_t even = g[0], odd = g[1];
    for (int i = 2; i < K; i += 2) {
        even = (even << 2) ^ g[i];
        odd = (odd << 2) ^ g[i + 1];
    }
    return (even << 1) ^ odd;
}

uint32_t shiftXorBytes(const uint8_t* p, size_t n) {
    if (n >= 32) return shiftXorLast32(p + n - 32);
    uint32_t h = 0;
    if (n & 1) { h = *p; p += 1; }
    if (n & 2) { h = (h << 2) ^ group2(p); p += 2; }
    if (n & 4) { h = (h << 4) ^ group4(p); p += 4; }
    if (n & 8) { h = (h << 8) ^ groupByTwoChains<8>(p); p += 8; }
    if (n & 16) h = (h << 16) ^ groupByTwoChains<16>(p);
    return h;
}

// Nine units per step: the nine shifted units combine independently of h, so
// h itself only takes one shift and one XOR per step.
uint32_t shiftXorUnits(const uint16_t* p, size_t n) {
    uint32_t h = 0;
    size_t i = 0;
    for (; i + 9 <= n; i += 9) {
        const uint16_t* q = p + i;
        const uint32_t g = (unitAt(q) << 8) ^ (unitAt(q + 1) << 7) ^ (unitAt(q + 2) << 6) ^
                           (unitAt(q + 3) << 5) ^ (unitAt(q + 4) << 4) ^ (unitAt(q + 5) << 3) ^
                           (unitAt(q + 6) << 2) ^ (unitAt(q + 7) << 1) ^ unitAt(q + 8);
        h = (h << 9) ^ g;
    }
    for (; i < n; ++i) h = (h << 1) ^ unitAt(p + i);
    return h;
}

// ---- SJ2 ----------------------------------------------------------------------

// Four units per step as h * 31^4 + u0 * 31^3 + u1 * 31^2 + u2 * 31 + u3,
// which equals four single steps modulo 2^32 and leaves h one multiply and
// one add per step.
template <class Unit>
uint32_t sj2(const Unit* p, size_t n) {
    constexpr uint32_t m1 = kSj2Multiplier, m2 = m1 * m1, m3 = m2 * m1, m4 = m3 * m1;
    uint32_t h = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const Unit* q = p + i;
        h = h * m4 + (unitAt(q) * m3 + unitAt(q + 1) * m2) + (unitAt(q + 2) * m1 + unitAt(q + 3));
    }
    for (; i < n; ++i) h = h * m1 + unitAt(p + i);
    return h;
}

// ---- MSCS ---------------------------------------------------------------------

template <class Unit>
uint32_t mscs(const Unit* p, size_t n) {
    uint32_t h = kMscsInitial;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t u = unitAt(p + i);
        if (u == 0) break;
        h = (h * kMscsMultiplier) ^ u;
    }
    return h;
}

template <class Unit>
Status checked(const Unit* src, int32_t srcLen, uint32_t* result) {
    if (src == nullptr || result == nullptr) return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    return StatusOk;
}

}  // namespace

Status nemsHash_8u32u_impl(const uint8_t* src, int32_t srcLen, uint32_t* result) {
    if (const Status s = checked(src, srcLen, result)) return s;
    *result = shiftXorBytes(src, static_cast<size_t>(srcLen));
    return StatusOk;
}

Status nemsHash_16u32u_impl(const uint16_t* src, int32_t srcLen, uint32_t* result) {
    if (const Status s = checked(src, srcLen, result)) return s;
    *result = shiftXorUnits(src, static_cast<size_t>(srcLen));
    return StatusOk;
}

Status nemsHashSJ2_8u32u_impl(const uint8_t* src, int32_t srcLen, uint32_t* result) {
    if (const Status s = checked(src, srcLen, result)) return s;
    *result = sj2(src, static_cast<size_t>(srcLen));
    return StatusOk;
}

Status nemsHashSJ2_16u32u_impl(const uint16_t* src, int32_t srcLen, uint32_t* result) {
    if (const Status s = checked(src, srcLen, result)) return s;
    *result = sj2(src, static_cast<size_t>(srcLen));
    return StatusOk;
}

Status nemsHashMSCS_8u32u_impl(const uint8_t* src, int32_t srcLen, uint32_t* result) {
    if (const Status s = checked(src, srcLen, result)) return s;
    *result = mscs(src, static_cast<size_t>(srcLen));
    return StatusOk;
}

Status nemsHashMSCS_16u32u_impl(const uint16_t* src, int32_t srcLen, uint32_t* result) {
    if (const Status s = checked(src, srcLen, result)) return s;
    *result = mscs(src, static_cast<size_t>(srcLen));
    return StatusOk;
}

}  // namespace nemch
