// Lenient conversion between UTF-8 and UTF-16, in either byte order of the
// 16-bit units.
//
// Both directions stop before the first character whose whole encoding does
// not fit into the output. The result is that of converting one character at
// a time; runs of common characters take wider steps, each only when all of
// its input is there and all of its output fits:
//  - ASCII, 16 characters per step in both directions;
//  - UTF-8 to UTF-16: up to 8 characters of one to three bytes per step (the
//    characters that start in 8 bytes, packed by a table shuffle), or four
//    three-byte ones;
//  - UTF-16 to UTF-8: 8 units below 0x800 per step, or four units of the
//    basic plane that are not surrogates, packed by a table shuffle.
// Anything else (four-byte characters, surrogates, malformed input, the
// last bytes of the input) goes one character at a time. 16-bit units are
// read and written with byte copies, so the unit buffers need no particular
// alignment.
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

#include <array>
#include <cstdint>

#include "frame/simd.h"

namespace nemch {
namespace {

using namespace simd;

// --- Unit and register access ---------------------------------------------

// The bytes of a unit buffer, for the byte-addressed loads and stores.
inline const uint8_t* bytesOf(const uint16_t* p) { return reinterpret_cast<const uint8_t*>(p); }
inline uint8_t* bytesOf(uint16_t* p) { return reinterpret_cast<uint8_t*>(p); }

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
    return fromWire<BigEndian>(loadUint16(bytesOf(p)));
}
template <bool BigEndian>
inline void writeUnit(uint16_t* p, uint32_t unit) {
    storeUint16(bytesOf(p), toWire<BigEndian>(static_cast<uint16_t>(unit)));
}

// The low 8 bytes of v, exactly, at p (the one store the shared helpers
// lack).
inline void storeLow8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
// The 16-bit value in all eight 16-bit lanes.
inline __m128i units16(int v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
// Bit per byte lane of the low 8 bytes (four 16-bit lanes) of a comparison.
inline uint32_t lowLanes(__m128i m) { return laneMask(m) & 0xFF; }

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
        storeUnaligned(bytesOf(out), _mm_unpacklo_epi8(zero, v));
        storeUnaligned(bytesOf(out + 8), _mm_unpackhi_epi8(zero, v));
    } else {
        storeUnaligned(bytesOf(out), _mm_unpacklo_epi8(v, zero));
        storeUnaligned(bytesOf(out + 8), _mm_unpackhi_epi8(v, zero));
    }
}

// Four units in the low half of v (host order) stored at out in the chosen
// order.
template <bool BigEndian>
inline void storeFourUnits(uint16_t* out, __m128i v) {
    if (BigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    storeLow8(bytesOf(out), v);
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

// Four well-formed two-byte characters in the 8 bytes at p, decoded into the
// low four units of `units`; false when the bytes are anything else.
inline bool decodeFourTwoByte(const uint8_t* p, __m128i& units) {
    const __m128i v = loadLow8(p);  // lanes: lead | continuation << 8
    const __m128i shape = _mm_cmpeq_epi16(_mm_and_si128(v, units16(0xC0E0)), units16(0x80C0));
    const __m128i overlong = _mm_cmpeq_epi16(_mm_and_si128(v, units16(0x001E)), _mm_setzero_si128());
    if (lowLanes(_mm_andnot_si128(overlong, shape)) != 0xFF) return false;
    units = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, units16(0x1F)), 6),
                         _mm_and_si128(_mm_srli_epi16(v, 8), units16(0x3F)));
    return true;
}

// The same for four three-byte characters in the 12 bytes at p.
inline bool decodeFourThreeByte(const uint8_t* p, __m128i& units) {
    const __m128i v = _mm_unpacklo_epi64(loadLow8(p), loadLow4(p + 8));
    const __m128i mask = _mm_setr_epi8(-16, -64, -64, -16, -64, -64, -16, -64, -64, -16, -64, -64,
                                       0, 0, 0, 0);
    const __m128i want = _mm_setr_epi8(-32, -128, -128, -32, -128, -128, -32, -128, -128, -32,
                                       -128, -128, 0, 0, 0, 0);
    if (equalMask(_mm_and_si128(v, mask), want) != 0xFFFF) return false;
    // Lanes 0-3: second byte | first byte << 8; lanes 4-7: third byte.
    const __m128i s =
        _mm_shuffle_epi8(v, _mm_setr_epi8(1, 0, 4, 3, 7, 6, 10, 9, 2, -1, 5, -1, 8, -1, 11, -1));
    const __m128i high = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(s, units16(0x0F00)), 4),
                                      _mm_slli_epi16(_mm_and_si128(s, units16(0x003F)), 6));
    units = _mm_or_si128(high, _mm_and_si128(_mm_srli_si128(s, 8), units16(0x3F)));
    const __m128i overlong =
        _mm_cmpeq_epi16(_mm_and_si128(units, units16(0xF800)), _mm_setzero_si128());
    return lowLanes(overlong) == 0;
}

// Characters of one to three bytes that start in the first 8 of 16 bytes are
// decoded in one step: every byte position gets the unit its character would
// have if it started there, and a shuffle chosen by the positions where
// characters start packs those units together. Two 8-byte stores that may
// overlap write the 3 to 8 units; with 3 units (three-byte characters at
// positions 0, 3 and 6) both write the first four, the fourth a stand-in that
// the next character overwrites (see decodeMixedBlock).
struct PackedUnits {
    uint8_t pack[16];  // the units from the lanes, first to last
    uint8_t tail[16];  // the last four of them (the first four when there are 3)
    uint8_t count;
    uint8_t tailAt;    // the unit where the tail store starts
};

// Indexed by the lanes where characters start.
constexpr std::array<PackedUnits, 256> makePackedUnits() {
    std::array<PackedUnits, 256> table{};
    for (uint32_t starts = 0; starts < 256; ++starts) {
        PackedUnits& e = table[starts];
        for (int i = 0; i < 16; ++i) e.pack[i] = e.tail[i] = 0x80;
        int k = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if (!((starts >> lane) & 1)) continue;
            e.pack[2 * k] = static_cast<uint8_t>(2 * lane);
            e.pack[2 * k + 1] = static_cast<uint8_t>(2 * lane + 1);
            ++k;
        }
        e.count = static_cast<uint8_t>(k);
        e.tailAt = static_cast<uint8_t>(k >= 4 ? k - 4 : 0);
        for (int j = 0; j < 8; ++j) e.tail[j] = e.pack[2 * e.tailAt + j];
    }
    return table;
}
constexpr std::array<PackedUnits, 256> kPackedUnits = makePackedUnits();

// The unit each of the first 8 byte positions of x would have if a
// character of one to three bytes (of one or two without Three) started
// there. Bytes 0 to 9 of x are read; lanes where no character starts hold
// anything.
template <bool Three>
inline __m128i unitsAtPositions(__m128i x) {
    // Index -1 gives a zero byte.
    const __m128i first = _mm_shuffle_epi8(x, _mm_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1));
    const __m128i second = _mm_shuffle_epi8(x, _mm_setr_epi8(1, -1, 2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1, 8, -1));
    const __m128i third = _mm_shuffle_epi8(x, _mm_setr_epi8(2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1, 8, -1, 9, -1));
    // Two-byte form; a three-byte lead's low five bits are its low four, so
    // the three-byte form continues from it.
    const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(first, units16(0x1F)), 6),
                                     _mm_and_si128(second, units16(0x3F)));
    const __m128i isAscii = _mm_cmpgt_epi16(units16(0x80), first);
    __m128i multi = two;
    if constexpr (Three) {
        const __m128i three = _mm_or_si128(_mm_slli_epi16(two, 6), _mm_and_si128(third, units16(0x3F)));
        const __m128i isThree = _mm_cmpgt_epi16(first, units16(0xDF));
        multi = _mm_or_si128(_mm_and_si128(isThree, three), _mm_andnot_si128(isThree, two));
    }
    return _mm_or_si128(_mm_and_si128(isAscii, first), _mm_andnot_si128(isAscii, multi));
}

// Packs the units of the positions in `starts` (8 bits) and stores them at
// out; returns their number. See PackedUnits for what is written.
template <bool BigEndian>
inline int32_t storePackedUnits(uint16_t* out, __m128i units, uint32_t starts) {
    const PackedUnits& e = kPackedUnits[starts];
    storeLow8(bytesOf(out), unitOrder<BigEndian>(_mm_shuffle_epi8(units, loadUnaligned(e.pack))));
    storeLow8(bytesOf(out + e.tailAt), unitOrder<BigEndian>(_mm_shuffle_epi8(units, loadUnaligned(e.tail))));
    return e.count;
}

// Lane masks of the byte classes of the 16 bytes of v.
struct ByteClasses {
    uint32_t ascii;         // 00 to 7F
    uint32_t continuation;  // 80 to BF
    uint32_t lead2;         // C2 to DF (C0 and C1 start only overlong forms)
    uint32_t lead3;         // E0 to EF
    uint32_t lowSecond;     // 80 to 9F, which after E0 makes an overlong form
};

inline ByteClasses classify(__m128i v) {
    // Signed comparisons: 80 to FF are -128 to -1.
    const auto above = [&](int8_t lo) { return _mm_cmpgt_epi8(v, _mm_set1_epi8(lo)); };
    const auto below = [&](int8_t hi) { return _mm_cmpgt_epi8(_mm_set1_epi8(hi), v); };
    ByteClasses c;
    c.ascii = ~laneMask(v) & 0xFFFF;
    c.continuation = laneMask(below(-64));
    c.lead2 = laneMask(_mm_and_si128(above(-63), below(-32)));
    c.lead3 = laneMask(_mm_and_si128(above(-33), below(-16)));
    c.lowSecond = laneMask(below(-96));
    return c;
}

// Decodes the characters that start in the 16 bytes at p when they are all
// well-formed characters of one to three bytes: writes their units, sets
// count and returns the bytes consumed (16, 17 or 18: the last character may
// end up to two bytes past the sixteenth). Returns 0 otherwise. Needs 24
// bytes of input and room for 16 units; writes at most one stand-in unit
// past count, which the caller's next character overwrites (the step leaves
// at least 6 bytes of input and 5 units of room).
template <bool BigEndian>
inline int32_t decodeWideBlock(const uint8_t* p, uint16_t* out, int32_t& count) {
    const __m128i v = loadUnaligned(p);
    const __m128i w = loadUnaligned(p + 8);
    const ByteClasses c = classify(v);
    const ByteClasses next = classify(w);  // bytes 16 and 17 are its lanes 8 and 9
    const uint32_t starts = c.ascii | c.lead2 | c.lead3;
    if ((starts | c.continuation) != 0xFFFF) return 0;
    // Continuation bytes exactly where the leads want them, also in bytes 16
    // and 17 where a character runs on into them; no E0 before 80 to 9F.
    const uint32_t continuation = c.continuation | ((next.continuation & 0x300) << 8);
    const uint32_t wanted = ((c.lead2 | c.lead3) << 1) | (c.lead3 << 2);
    const uint32_t lowSecond = c.lowSecond | ((next.lowSecond & 0x100) << 8);
    const uint32_t leadE0 = equalMask(v, broadcast(0xE0));
    if ((continuation & (0xFFFFu | wanted)) != wanted || ((leadE0 << 1) & lowSecond) != 0) return 0;
    const int32_t consumed = 16 + (p[14] >= 0xE0) + (p[15] >= 0xC0) + (p[15] >= 0xE0);
    // Text keeps to one script for long stretches: blocks without three-byte
    // characters come in runs, and so do blocks with them.
    if (c.lead3 == 0) {
        const int32_t low = storePackedUnits<BigEndian>(out, unitsAtPositions<false>(v), starts & 0xFF);
        count = low + storePackedUnits<BigEndian>(out + low, unitsAtPositions<false>(w), starts >> 8);
    } else {
        const int32_t low = storePackedUnits<BigEndian>(out, unitsAtPositions<true>(v), starts & 0xFF);
        count = low + storePackedUnits<BigEndian>(out + low, unitsAtPositions<true>(w), starts >> 8);
    }
    return consumed;
}

// The same for the characters that start in the first 8 of the 16 bytes at
// p: consumes 8, 9 or 10 bytes. Needs room for 8 units; the stand-in unit
// rule is that of decodeWideBlock (at least 6 bytes of input and 5 units of
// room are left).
template <bool BigEndian>
inline int32_t decodeMixedBlock(const uint8_t* p, uint16_t* out, int32_t& count) {
    const __m128i v = loadUnaligned(p);
    const ByteClasses c = classify(v);
    const uint32_t starts = (c.ascii | c.lead2 | c.lead3) & 0xFF;
    if (((starts | c.continuation) & 0xFF) != 0xFF) return 0;
    const uint32_t wanted = (((c.lead2 | c.lead3) << 1) | (c.lead3 << 2)) & 0x3FF;
    const uint32_t leadE0 = equalMask(v, broadcast(0xE0)) & 0xFF;
    if ((c.continuation & (0xFFu | wanted)) != wanted || ((leadE0 << 1) & c.lowSecond) != 0) return 0;
    const int32_t consumed = 8 + (p[6] >= 0xE0) + (p[7] >= 0xC0) + (p[7] >= 0xE0);
    count = storePackedUnits<BigEndian>(out, unitsAtPositions<true>(v), starts);
    return consumed;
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
        // ASCII, 16 bytes at a time while they and their units fit.
        while (end - p >= 16 && outEnd - out >= 16) {
            const __m128i v = loadUnaligned(p);
            if (const uint32_t nonAscii = laneMask(v)) {
                const int32_t n = lowestLane(nonAscii);
                for (int32_t i = 0; i < n; ++i) writeUnit<BigEndian>(out + i, p[i]);
                p += n;
                out += n;
                break;
            }
            storeWidened<BigEndian>(out, v);
            p += 16;
            out += 16;
        }
        if (p == end || out == outEnd) break;

        // Blocks and single characters, back to the 16-byte steps after two
        // ASCII bytes in a row.
        for (;;) {
            const uint32_t b = *p;
            // Up to sixteen characters of one to three bytes in one step.
            if (end - p >= 24 && outEnd - out >= 16) {
                int32_t count;
                if (const int32_t consumed = decodeWideBlock<BigEndian>(p, out, count)) {
                    p += consumed;
                    out += count;
                    if (count == 16) break;
                    continue;
                }
            }
            // Up to eight of them; when they were all ASCII, back to the
            // 16-byte steps.
            if (end - p >= 16 && outEnd - out >= 8) {
                int32_t count;
                if (const int32_t consumed = decodeMixedBlock<BigEndian>(p, out, count)) {
                    p += consumed;
                    out += count;
                    if (p == end || out == outEnd) goto done;
                    if (count == 8) break;
                    continue;
                }
            }
            if (b < 0x80) {
                writeUnit<BigEndian>(out++, b);
                ++p;
                if (p == end || out == outEnd) goto done;
                if (*p < 0x80) break;
                continue;
            }
            // Four well-formed two- or three-byte characters in one step.
            if (outEnd - out >= 4) {
                __m128i units;
                if (b >= 0xE0 && b < 0xF0 && end - p >= 12 && decodeFourThreeByte(p, units)) {
                    storeFourUnits<BigEndian>(out, units);
                    p += 12;
                    out += 4;
                    goto next;
                }
                if (b >= 0xC2 && b < 0xE0 && end - p >= 8 && decodeFourTwoByte(p, units)) {
                    storeFourUnits<BigEndian>(out, units);
                    p += 8;
                    out += 4;
                    goto next;
                }
            }
            // One well-formed two- or three-byte character from a 4-byte
            // load.
            if (end - p >= 4) {
                const uint32_t w = loadUint32(p);  // the first byte in the low bits
                if ((w & 0xC0C0F0u) == 0x8080E0u) {
                    const uint32_t v = ((w & 0x0F) << 12) | ((w & 0x3F00) >> 2) | ((w >> 16) & 0x3F);
                    if (v >= 0x800) {
                        writeUnit<BigEndian>(out++, v);
                        p += 3;
                        goto next;
                    }
                } else if ((w & 0xC0E0u) == 0x80C0u) {
                    const uint32_t v = ((w & 0x1F) << 6) | ((w >> 8) & 0x3F);
                    if (v >= 0x80) {
                        writeUnit<BigEndian>(out++, v);
                        p += 2;
                        goto next;
                    }
                }
            }
            {
                const Decoded d = decodeMultiByte(p, end);
                if (!writeCodePoint<BigEndian>(out, outEnd, d.codePoint)) goto done;
                p += d.length;
            }
        next:
            if (p == end || out == outEnd) goto done;
        }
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
    return laneMask(_mm_cmpeq_epi16(high, _mm_setzero_si128()));
}

// Four units of the basic plane, none a surrogate, are encoded in one step:
// each goes into a 32-bit lane as its one-, two- or three-byte form, and a
// shuffle chosen by the four lengths packs the lanes' bytes together. Two
// stores that may overlap write exactly the 4 to 12 bytes of the result.
struct PackedEncoding {
    uint8_t pack[16];  // the result's bytes from the lanes, first to last
    uint8_t tail[16];  // its last 8 bytes (4 when it is shorter than 8)
    uint8_t length;
};

// Indexed by the one-byte lanes (bits 0-3) and the two-byte lanes (bits 4-7).
constexpr std::array<PackedEncoding, 256> makePackedEncodings() {
    std::array<PackedEncoding, 256> table{};
    for (uint32_t index = 0; index < 256; ++index) {
        PackedEncoding& e = table[index];
        for (int i = 0; i < 16; ++i) e.pack[i] = e.tail[i] = 0x80;
        if (index & (index >> 4)) continue;  // a lane cannot be both
        int k = 0;
        for (int lane = 0; lane < 4; ++lane) {
            const int n = (index >> lane) & 1 ? 1 : (index >> (lane + 4)) & 1 ? 2 : 3;
            for (int j = 0; j < n; ++j) e.pack[k++] = static_cast<uint8_t>(4 * lane + j);
        }
        e.length = static_cast<uint8_t>(k);
        const int tailLength = k >= 8 ? 8 : 4;
        for (int j = 0; j < tailLength; ++j) e.tail[j] = e.pack[k - tailLength + j];
    }
    return table;
}
constexpr std::array<PackedEncoding, 256> kPackedEncodings = makePackedEncodings();

inline __m128i words32(int v) { return _mm_set1_epi32(v); }
// Eight units below 0x800 in one step, the same way in 16-bit lanes: each
// holds its one- or two-byte form, and the result is 8 to 16 bytes long.
struct PackedShortEncoding {
    uint8_t pack[16];
    uint8_t tail[16];  // the result's last 8 bytes
    uint8_t length;
};

// Indexed by the one-byte lanes.
constexpr std::array<PackedShortEncoding, 256> makePackedShortEncodings() {
    std::array<PackedShortEncoding, 256> table{};
    for (uint32_t index = 0; index < 256; ++index) {
        PackedShortEncoding& e = table[index];
        for (int i = 0; i < 16; ++i) e.pack[i] = e.tail[i] = 0x80;
        int k = 0;
        for (int lane = 0; lane < 8; ++lane) {
            e.pack[k++] = static_cast<uint8_t>(2 * lane);
            if (!((index >> lane) & 1)) e.pack[k++] = static_cast<uint8_t>(2 * lane + 1);
        }
        e.length = static_cast<uint8_t>(k);
        for (int j = 0; j < 8; ++j) e.tail[j] = e.pack[k - 8 + j];
    }
    return table;
}
constexpr std::array<PackedShortEncoding, 256> kPackedShortEncodings = makePackedShortEncodings();

inline bool allBelow0x800(__m128i u) {
    return laneMask(_mm_cmpeq_epi16(_mm_and_si128(u, units16(0xF800)), _mm_setzero_si128())) == 0xFFFF;
}

// Encodes the eight units of u (host order, all below 0x800) at out and
// returns the number of bytes written; room for 16 is needed.
inline int32_t encodeEightShortUnits(__m128i u, uint8_t* out) {
    const __m128i isOne = _mm_cmpeq_epi16(_mm_and_si128(u, units16(0xFF80)), _mm_setzero_si128());
    const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi16(u, 6),
                                                  _mm_slli_epi16(_mm_and_si128(u, units16(0x3F)), 8)),
                                     units16(0x80C0));
    const __m128i forms = _mm_or_si128(_mm_and_si128(isOne, u), _mm_andnot_si128(isOne, two));
    const uint32_t index = laneMask(_mm_packs_epi16(isOne, _mm_setzero_si128()));
    const PackedShortEncoding& e = kPackedShortEncodings[index];
    const int32_t n = e.length;
    storeLow8(out, _mm_shuffle_epi8(forms, loadUnaligned(e.pack)));
    storeLow8(out + n - 8, _mm_shuffle_epi8(forms, loadUnaligned(e.tail)));
    return n;
}


inline bool hasSurrogate(__m128i u) {
    return lowLanes(_mm_cmpeq_epi16(_mm_and_si128(u, units16(0xF800)), units16(0xD800))) != 0;
}

// Encodes the four units in the low half of u (host order, no surrogate) at
// out and returns the number of bytes written; room for 12 is needed.
inline int32_t encodeFourUnits(__m128i u, uint8_t* out) {
    const __m128i w = _mm_unpacklo_epi16(u, _mm_setzero_si128());
    const __m128i low6 = _mm_and_si128(w, words32(0x3F));
    const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(w, 6), _mm_slli_epi32(low6, 8)),
                                     words32(0x80C0));
    const __m128i three = _mm_or_si128(
        _mm_or_si128(_mm_srli_epi32(w, 12),
                     _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(w, 6), words32(0x3F)), 8)),
        _mm_or_si128(_mm_slli_epi32(low6, 16), words32(0x8080E0)));
    const __m128i isOne = _mm_cmpgt_epi32(words32(0x80), w);
    const __m128i isShort = _mm_cmpgt_epi32(words32(0x800), w);
    const __m128i isTwo = _mm_andnot_si128(isOne, isShort);
    const __m128i forms = _mm_or_si128(_mm_or_si128(_mm_and_si128(isOne, w), _mm_and_si128(isTwo, two)),
                                       _mm_andnot_si128(isShort, three));
    const uint32_t index = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(isOne))) |
                           (static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(isTwo))) << 4);
    const PackedEncoding& e = kPackedEncodings[index];
    const __m128i packed = _mm_shuffle_epi8(forms, loadUnaligned(e.pack));
    const __m128i tail = _mm_shuffle_epi8(forms, loadUnaligned(e.tail));
    const int32_t n = e.length;
    if (n >= 8) {
        storeLow8(out, packed);
        storeLow8(out + n - 8, tail);
    } else {
        storeUint32(out, static_cast<uint32_t>(_mm_cvtsi128_si32(packed)));
        storeUint32(out + n - 4, static_cast<uint32_t>(_mm_cvtsi128_si32(tail)));
    }
    return n;
}

template <bool BigEndian>
void utf16ToUtf8(const uint16_t* src, int32_t* srcLen, uint8_t* dst, int32_t* dstLen) {
    const uint16_t* p = src;
    const uint16_t* const end = src + *srcLen;
    uint8_t* out = dst;
    const uint8_t* const outEnd = dst + *dstLen;

    while (p != end && out != outEnd) {
        // ASCII, 16 units at a time while they and their bytes fit.
        while (end - p >= 16 && outEnd - out >= 16) {
            const __m128i v0 = unitOrder<BigEndian>(loadUnaligned(bytesOf(p)));
            const __m128i v1 = unitOrder<BigEndian>(loadUnaligned(bytesOf(p + 8)));
            const uint32_t ascii = asciiUnits(v0) | (asciiUnits(v1) << 16);
            if (ascii != 0xFFFFFFFFu) {
                const int32_t n = lowestLane(~ascii) >> 1;
                for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(readUnit<BigEndian>(p + i));
                p += n;
                out += n;
                break;
            }
            storeUnaligned(out, _mm_packus_epi16(v0, v1));
            p += 16;
            out += 16;
        }
        if (p == end || out == outEnd) break;

        // Blocks and single characters, back to the 16-unit steps after two
        // ASCII units in a row.
        for (;;) {
            const intptr_t room = outEnd - out;
            // Eight characters below 0x800 in one step; when they were all
            // ASCII, back to the 16-unit steps.
            if (end - p >= 8 && room >= 16) {
                const __m128i units = unitOrder<BigEndian>(loadUnaligned(bytesOf(p)));
                if (allBelow0x800(units)) {
                    const int32_t n = encodeEightShortUnits(units, out);
                    p += 8;
                    out += n;
                    if (p == end || out == outEnd) goto done;
                    if (n == 8) break;
                    continue;
                }
            }
            // Four characters of the basic plane in one step.
            if (end - p >= 4 && room >= 12) {
                const __m128i units = unitOrder<BigEndian>(loadLow8(bytesOf(p)));
                if (!hasSurrogate(units)) {
                    out += encodeFourUnits(units, out);
                    p += 4;
                    goto next;
                }
            }
            {
                const uint32_t u = readUnit<BigEndian>(p);
                if (u < 0x80) {
                    *out++ = static_cast<uint8_t>(u);
                    ++p;
                    if (p == end || out == outEnd) goto done;
                    if (readUnit<BigEndian>(p) < 0x80) break;
                    continue;
                }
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
            }
        next:
            if (p == end || out == outEnd) goto done;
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
