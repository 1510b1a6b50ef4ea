// Lenient conversion between UTF-8 and UTF-16, in either byte order of the
// 16-bit units.
//
// Both directions convert one character at a time and stop before the first
// character whose whole encoding does not fit into the output. Runs of ASCII
// take a 16-wide path: one register of bytes becomes two registers of units
// or back, when the whole run and its output fit. 16-bit units are read and
// written with byte copies, so the unit buffers need no particular alignment.
//
// UTF-8 is read leniently: a lead byte with k = 1 to 5 one bits after its top
// bit starts a sequence of k continuation bytes (10xxxxxx) whose value must
// need exactly k of them; anything else (a stray continuation byte, 0xFE,
// 0xFF, a short or overlong sequence) stands for the code point equal to its
// first byte, and reading goes on at the next byte. Values above 0xFFFF go
// out as a surrogate pair of their low 20 bits above 0x10000. UTF-16 units
// that are not part of a high-low surrogate pair are written as three-byte
// sequences of their own value.
#include "strings/utf.h"

#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstdint>

namespace nemch {
namespace {

// --- Unit and register access ---------------------------------------------

inline uint16_t swapBytes(uint16_t u) { return static_cast<uint16_t>((u << 8) | (u >> 8)); }

template <bool BigEndian>
inline uint16_t fromWire(uint16_t u) {
    return BigEndian ? swapBytes(u) : u;
}
template <bool BigEndian>
inline uint16_t toWire(uint16_t u) {
    return BigEndian ? swapBytes(u) : u;
}

template <bool BigEndian>
inline uint16_t readUnit(const uint16_t* p) {
    uint16_t u;
    __builtin_memcpy(&u, p, 2);
    return fromWire<BigEndian>(u);
}
template <bool BigEndian>
inline void writeUnit(uint16_t* p, uint32_t unit) {
    const uint16_t u = toWire<BigEndian>(static_cast<uint16_t>(unit));
    __builtin_memcpy(p, &u, 2);
}

inline __m128i load16(const void* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store16(void* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Bit i set where byte i has its top bit set.
inline uint32_t topBits(__m128i v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }

// Eight units of v, swapped to or from big-endian order when BigEndian.
template <bool BigEndian>
inline __m128i unitOrder(__m128i v) {
    if (!BigEndian) return v;
    return _mm_shuffle_epi8(v, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
}

// The 16 ASCII bytes of v as 16 units at out.
template <bool BigEndian>
inline void storeWidened(uint16_t* out, __m128i v) {
    const __m128i zero = _mm_setzero_si128();
    if (BigEndian) {
        store16(out, _mm_unpacklo_epi8(zero, v));
        store16(out + 8, _mm_unpackhi_epi8(zero, v));
    } else {
        store16(out, _mm_unpacklo_epi8(v, zero));
        store16(out + 8, _mm_unpackhi_epi8(v, zero));
    }
}

// --- UTF-8 reading ----------------------------------------------------------

struct Decoded {
    uint32_t codePoint;
    int32_t length;  // bytes consumed
};

inline bool isContinuation(uint32_t c) { return (c & 0xC0) == 0x80; }

// Number of continuation bytes the UTF-8 form of v has.
inline int32_t continuationBytesFor(uint32_t v) {
    return (v > 0x7F) + (v > 0x7FF) + (v > 0xFFFF) + (v > 0x1FFFFF) + (v > 0x3FFFFFF);
}

// The character at p, whose first byte is 0x80 or more; p < end.
inline Decoded decodeMultiByte(const uint8_t* p, const uint8_t* end) {
    const uint32_t b = p[0];
    const Decoded invalid = {b, 1};
    // One bits after the top bit (bits shifted past 31 drop out).
    const int32_t k = __builtin_clz(~(b << 25));
    if (k == 0 || k >= 6 || end - p <= k) return invalid;
    if (k == 1) {
        const uint32_t c = p[1];
        if (!isContinuation(c) || b < 0xC2) return invalid;
        return {((b & 0x1F) << 6) | (c & 0x3F), 2};
    }
    if (k == 2) {
        const uint32_t c1 = p[1], c2 = p[2];
        if (!isContinuation(c1) || !isContinuation(c2)) return invalid;
        const uint32_t v = ((b & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F);
        if (v < 0x800) return invalid;
        return {v, 3};
    }
    uint32_t v = b & (0x3Fu >> k);
    for (int32_t i = 1; i <= k; ++i) {
        const uint32_t c = p[i];
        if (!isContinuation(c)) return invalid;
        v = (v << 6) | (c & 0x3F);
    }
    if (continuationBytesFor(v) != k) return invalid;
    return {v, k + 1};
}

// Writes code point cp when its units fit before outEnd; false otherwise.
template <bool BigEndian>
inline bool writeCodePoint(uint16_t*& out, const uint16_t* outEnd, uint32_t cp) {
    if (cp <= 0xFFFF) {
        writeUnit<BigEndian>(out++, cp);
        return true;
    }
    if (outEnd - out < 2) return false;
    const uint32_t bits = cp - 0x10000;
    writeUnit<BigEndian>(out, 0xD800 + ((bits >> 10) & 0x3FF));
    writeUnit<BigEndian>(out + 1, 0xDC00 + (bits & 0x3FF));
    out += 2;
    return true;
}

template <bool BigEndian>
void utf8ToUtf16(const uint8_t* src, int32_t* srcLen, uint16_t* dst, int32_t* dstLen) {
    const uint8_t* p = src;
    const uint8_t* const end = src + *srcLen;
    uint16_t* out = dst;
    const uint16_t* const outEnd = dst + *dstLen;

    while (p != end && out != outEnd) {
        if (*p < 0x80) {
            if (end - p >= 16 && outEnd - out >= 16) {
                const __m128i v = load16(p);
                const uint32_t nonAscii = topBits(v);
                if (nonAscii == 0) {
                    storeWidened<BigEndian>(out, v);
                    p += 16;
                    out += 16;
                    continue;
                }
                // The ASCII bytes before the first other one (at least one).
                const int32_t n = __builtin_ctz(nonAscii);
                for (int32_t i = 0; i < n; ++i) writeUnit<BigEndian>(out + i, p[i]);
                p += n;
                out += n;
            } else {
                writeUnit<BigEndian>(out++, *p++);
            }
            continue;
        }
        // A run of characters that are not ASCII.
        do {
            const Decoded d = decodeMultiByte(p, end);
            if (!writeCodePoint<BigEndian>(out, outEnd, d.codePoint)) goto done;
            p += d.length;
        } while (p != end && out != outEnd && *p >= 0x80);
    }
done:
    *srcLen = static_cast<int32_t>(p - src);
    *dstLen = static_cast<int32_t>(out - dst);
}

// --- UTF-16 reading -----------------------------------------------------------

inline bool isHighSurrogate(uint32_t u) { return (u & 0xFC00) == 0xD800; }
inline bool isLowSurrogate(uint32_t u) { return (u & 0xFC00) == 0xDC00; }

// Bits 2i and 2i+1 set where unit i of the eight in v (in host order) is
// ASCII.
inline uint32_t asciiUnits(__m128i v) {
    const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<int16_t>(0xFF80)));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())));
}

template <bool BigEndian>
void utf16ToUtf8(const uint16_t* src, int32_t* srcLen, uint8_t* dst, int32_t* dstLen) {
    const uint16_t* p = src;
    const uint16_t* const end = src + *srcLen;
    uint8_t* out = dst;
    const uint8_t* const outEnd = dst + *dstLen;

    while (p != end && out != outEnd) {
        uint32_t u = readUnit<BigEndian>(p);
        if (u < 0x80) {
            if (end - p >= 16 && outEnd - out >= 16) {
                const __m128i v0 = unitOrder<BigEndian>(load16(p));
                const __m128i v1 = unitOrder<BigEndian>(load16(p + 8));
                const uint32_t ascii = asciiUnits(v0) | (asciiUnits(v1) << 16);
                if (ascii == 0xFFFFFFFFu) {
                    store16(out, _mm_packus_epi16(v0, v1));
                    p += 16;
                    out += 16;
                    continue;
                }
                // The ASCII units before the first other one (at least one).
                const int32_t n = __builtin_ctz(~ascii) >> 1;
                for (int32_t i = 0; i < n; ++i)
                    out[i] = static_cast<uint8_t>(readUnit<BigEndian>(p + i));
                p += n;
                out += n;
            } else {
                *out++ = static_cast<uint8_t>(u);
                ++p;
            }
            continue;
        }
        // A run of units that are not ASCII.
        for (;;) {
            const intptr_t room = outEnd - out;
            if (u < 0x800) {
                if (room < 2) goto done;
                out[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
                out[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
                out += 2;
                p += 1;
            } else if (isHighSurrogate(u) && end - p >= 2 &&
                       isLowSurrogate(readUnit<BigEndian>(p + 1))) {
                if (room < 4) goto done;
                const uint32_t v =
                    (((u & 0x3FF) << 10) | (readUnit<BigEndian>(p + 1) & 0x3FF)) + 0x10000;
                out[0] = static_cast<uint8_t>(0xF0 | (v >> 18));
                out[1] = static_cast<uint8_t>(0x80 | ((v >> 12) & 0x3F));
                out[2] = static_cast<uint8_t>(0x80 | ((v >> 6) & 0x3F));
                out[3] = static_cast<uint8_t>(0x80 | (v & 0x3F));
                out += 4;
                p += 2;
            } else {
                // Includes lone surrogates, written as their own value.
                if (room < 3) goto done;
                out[0] = static_cast<uint8_t>(0xE0 | (u >> 12));
                out[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
                out[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
                out += 3;
                p += 1;
            }
            if (p == end || out == outEnd) goto done;
            u = readUnit<BigEndian>(p);
            if (u < 0x80) break;
        }
    }
done:
    *srcLen = static_cast<int32_t>(p - src);
    *dstLen = static_cast<int32_t>(out - dst);
}

}  // namespace

Status nemsConvertUTF_8u16u_impl(const uint8_t* src, int32_t* srcLen, uint16_t* dst,
                                 int32_t* dstLen, int32_t bigEndian) {
    if (!src || !srcLen || !dst || !dstLen) return StatusNullPointer;
    // Negative counts would make the end pointers meaningless.
    if (*srcLen < 0 || *dstLen < 0) return StatusBadLength;
    if (bigEndian)
        utf8ToUtf16<true>(src, srcLen, dst, dstLen);
    else
        utf8ToUtf16<false>(src, srcLen, dst, dstLen);
    return StatusOk;
}

Status nemsConvertUTF_16u8u_impl(const uint16_t* src, int32_t* srcLen, uint8_t* dst,
                                 int32_t* dstLen, int32_t bigEndian) {
    if (!src || !srcLen || !dst || !dstLen) return StatusNullPointer;
    if (*srcLen < 0 || *dstLen < 0) return StatusBadLength;
    if (bigEndian)
        utf16ToUtf8<true>(src, srcLen, dst, dstLen);
    else
        utf16ToUtf8<false>(src, srcLen, dst, dstLen);
    return StatusOk;
}

}  // namespace nemch
