// Plain models of the lenient UTF-8 / UTF-16 conversions, written straight
// from their rules, one character at a time.
#pragma once
#include <cstdint>
#include <vector>

namespace ref {

struct Utf16Result {
    std::vector<uint16_t> units;  // as written: byte-swapped when big-endian
    int32_t consumed = 0;         // input bytes
};
struct Utf8Result {
    std::vector<uint8_t> bytes;
    int32_t consumed = 0;  // input units
};

inline uint16_t swap16(uint16_t u) { return static_cast<uint16_t>((u >> 8) | (u << 8)); }

// One character of UTF-8 at src[i]: its code point and its length in bytes.
inline void decodeUtf8(const uint8_t* src, int32_t len, int32_t i, uint32_t& cp, int32_t& n) {
    const uint8_t b = src[i];
    // Default result for every early return below: a malformed byte stands for its own value and
    // consumes one byte, so the caller always advances.
    cp = b;
    n = 1;
    if (b < 0x80) return;
    int32_t k = 0;
    // Counts the set bits after the top one, which is the number of continuation bytes: 0xE2
    // (11100010) gives 2. A stray continuation byte gives 0, and 0xFE and 0xFF give 6 or more;
    // both keep the default.
    for (int bit = 6; bit >= 0 && ((b >> bit) & 1); --bit) ++k;
    if (k == 0 || k >= 6) return;
    static const uint8_t mask[6] = {0, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    uint32_t v = b & mask[k];
    for (int32_t j = 1; j <= k; ++j) {
        if (i + j >= len) return;
        const uint8_t c = src[i + j];
        if ((c & 0xC0) != 0x80) return;
        v = (v << 6) | (c & 0x3Fu);
    }
    int32_t need;
    if (v <= 127) need = 0;
    else if (v <= 2047) need = 1;
    else if (v <= 65535) need = 2;
    else if (v <= 0x1FFFFF) need = 3;
    else if (v < 0x4000000) need = 4;
    else need = 5;
    // Rejects overlong forms: C0 80 decodes to 0, which needs no continuation byte, but k is 1, so
    // C0 is taken alone.
    if (need != k) return;
    cp = v;
    n = k + 1;
}

inline Utf16Result utf8ToUtf16(const uint8_t* src, int32_t len, int32_t capacity, bool bigEndian) {
    Utf16Result r;
    auto put = [&](uint32_t u) {
        const uint16_t w = static_cast<uint16_t>(u);
        r.units.push_back(bigEndian ? swap16(w) : w);
    };
    int32_t i = 0;
    while (i < len && static_cast<int32_t>(r.units.size()) < capacity) {
        uint32_t cp;
        int32_t n;
        decodeUtf8(src, len, i, cp, n);
        if (cp <= 0xFFFF) {
            put(cp);
        } else {
            // A pair is written whole or not at all; stopping before i advances keeps the
            // character out of consumed.
            if (capacity - static_cast<int32_t>(r.units.size()) < 2) break;
            const uint32_t bits = cp - 0x10000;
            // U+1F600 leaves bits 0xF600 and gives D83D DE00. Five- and six-byte forms can exceed
            // 0x10FFFF; the mask then drops the higher bits, so 0x110000 gives D800 DC00.
            put(0xD800 + ((bits >> 10) & 0x3FF));
            put(0xDC00 + (bits & 0x3FF));
        }
        i += n;
    }
    r.consumed = i;
    return r;
}

inline Utf8Result utf16ToUtf8(const uint16_t* src, int32_t len, int32_t capacity, bool bigEndian) {
    Utf8Result r;
    auto unit = [&](int32_t i) -> uint32_t { return bigEndian ? swap16(src[i]) : src[i]; };
    int32_t i = 0;
    while (i < len && static_cast<int32_t>(r.bytes.size()) < capacity) {
        uint32_t v = unit(i);
        int32_t used = 1;
        // A surrogate without its partner, including a high one at the end of input, is not an
        // error: it falls through and is encoded as three bytes, D800 becoming ED A0 80.
        if (v >= 0xD800 && v <= 0xDBFF && i + 1 < len && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) <= 0xDFFF) {
            v = (((v & 0x3FF) << 10) | (unit(i + 1) & 0x3FF)) + 0x10000;
            used = 2;
        }
        const int32_t n = v <= 127 ? 1 : v <= 2047 ? 2 : v <= 65535 ? 3 : 4;
        if (capacity - static_cast<int32_t>(r.bytes.size()) < n) break;
        static const uint8_t lead[4] = {0x00, 0xC0, 0xE0, 0xF0};
        // The lead byte takes the top bits and the loop below adds six bits per byte: U+20AC has n
        // = 3 and gives E2 82 AC.
        r.bytes.push_back(static_cast<uint8_t>((v >> (6 * (n - 1))) | lead[n - 1]));
        for (int32_t j = n - 2; j >= 0; --j)
            r.bytes.push_back(static_cast<uint8_t>(0x80 | ((v >> (6 * j)) & 0x3F)));
        i += used;
    }
    r.consumed = i;
    return r;
}

}  // namespace ref
