// Comparison of two byte strings of one length: ordering, equality, and
// ordering with a range of bytes folded (ASCII capitals to small letters).
//
// Ordering and equality. Strings shorter than 16 bytes are read as two 8- or
// two 4-byte pieces, the second re-read from the end and overlapping the
// first, or (below 4 bytes) byte by byte. From 16 to 64 bytes, two or four
// 16-byte blocks taken from both ends of the strings cover them in one step.
// Longer strings compare their first 64 bytes, step forward to the second
// string's next 16-byte boundary and compare 64 bytes per step with that
// string's loads aligned; the last 64 bytes are re-read from the end of both
// strings. Bytes already found equal may be compared again, which changes
// nothing; nothing outside the len bytes of either string is read.
//
// The folded comparison reads short strings into registers piece by piece,
// steps longer ones to the second string's 16-byte boundary in the same way
// and compares raw bytes first, folding only the blocks where they differ.
#include "strings/compare.h"

#include <emmintrin.h>

#include <cstdint>

#include "frame/simd.h"
#include "strings/byte_range.h"

namespace nemch {
namespace {

using namespace simd;

// Bit i set where lane i of a and b differ.
inline uint32_t differingLanes(__m128i a, __m128i b) { return equalMask(a, b) ^ 0xFFFFu; }
inline uint32_t differingLanes(const __m128i eq) { return laneMask(eq) ^ 0xFFFFu; }

inline int32_t lowestBit(uint64_t m) { return __builtin_ctzll(m); }

inline int32_t differenceAt(const uint8_t* a, const uint8_t* b, int32_t i) {
    return int32_t{a[i]} - int32_t{b[i]};
}

// Index of the first differing byte of two little-endian words whose XOR is x
// (nonzero).
inline int32_t firstDifferingByte(uint64_t x) { return lowestBit(x) >> 3; }

// Bit i set where byte i of the 64 bytes at a and b differ; B loads b as
// its alignment allows.
template <class B>
inline uint64_t differing64(const uint8_t* a, const uint8_t* b, B loadB) {
    const __m128i e0 = _mm_cmpeq_epi8(loadUnaligned(a), loadB(b));
    const __m128i e1 = _mm_cmpeq_epi8(loadUnaligned(a + 16), loadB(b + 16));
    const __m128i e2 = _mm_cmpeq_epi8(loadUnaligned(a + 32), loadB(b + 32));
    const __m128i e3 = _mm_cmpeq_epi8(loadUnaligned(a + 48), loadB(b + 48));
    const __m128i all = _mm_and_si128(_mm_and_si128(e0, e1), _mm_and_si128(e2, e3));
    if (__builtin_expect(differingLanes(all) == 0, 1)) return 0;
    return ~laneMask64(e0, e1, e2, e3);
}

// True where all 128 bytes at a and b agree, b aligned.
inline bool equal128Aligned(const uint8_t* a, const uint8_t* b) {
    __m128i e = _mm_cmpeq_epi8(loadUnaligned(a), loadAligned(b));
    for (int k = 16; k < 128; k += 16) e = _mm_and_si128(e, _mm_cmpeq_epi8(loadUnaligned(a + k), loadAligned(b + k)));
    return differingLanes(e) == 0;
}

// True where all 64 bytes at a and b agree.
template <class B>
inline bool equal64(const uint8_t* a, const uint8_t* b, B loadB) {
    const __m128i e01 = _mm_and_si128(_mm_cmpeq_epi8(loadUnaligned(a), loadB(b)),
                                      _mm_cmpeq_epi8(loadUnaligned(a + 16), loadB(b + 16)));
    const __m128i e23 = _mm_and_si128(_mm_cmpeq_epi8(loadUnaligned(a + 32), loadB(b + 32)),
                                      _mm_cmpeq_epi8(loadUnaligned(a + 48), loadB(b + 48)));
    return differingLanes(_mm_and_si128(e01, e23)) == 0;
}

inline __m128i loadB_unaligned(const uint8_t* p) { return loadUnaligned(p); }
inline __m128i loadB_aligned(const uint8_t* p) { return loadAligned(p); }

// --- Ordering -----------------------------------------------------------

// Fewer than 16 bytes.
inline int32_t compareShort(const uint8_t* a, const uint8_t* b, int32_t len) {
    if (len >= 8) {
        if (const uint64_t x = loadUint64(a) ^ loadUint64(b)) return differenceAt(a, b, firstDifferingByte(x));
        const int32_t at = len - 8;
        if (const uint64_t x = loadUint64(a + at) ^ loadUint64(b + at))
            return differenceAt(a, b, at + firstDifferingByte(x));
        return 0;
    }
    if (len >= 4) {
        if (const uint32_t x = loadUint32(a) ^ loadUint32(b)) return differenceAt(a, b, firstDifferingByte(x));
        const int32_t at = len - 4;
        if (const uint32_t x = loadUint32(a + at) ^ loadUint32(b + at))
            return differenceAt(a, b, at + firstDifferingByte(x));
        return 0;
    }
    for (int32_t i = 0; i < len; ++i)
        if (a[i] != b[i]) return differenceAt(a, b, i);
    return 0;
}

// 16 to 64 bytes: blocks from both ends. The front blocks are looked at
// first; the back blocks overlap them only where the bytes agree, so their
// first difference is the strings' first. Each half is tested with one lane
// mask, and the lanes of its blocks are looked at only where it differs.
inline int32_t compareMedium(const uint8_t* a, const uint8_t* b, int32_t len) {
    if (len <= 32) {
        const int32_t at = len - 16;
        if (const uint32_t m = differingLanes(loadUnaligned(a), loadUnaligned(b)))
            return differenceAt(a, b, lowestBit(m));
        if (const uint32_t m = differingLanes(loadUnaligned(a + at), loadUnaligned(b + at)))
            return differenceAt(a, b, at + lowestBit(m));
        return 0;
    }
    const int32_t at = len - 32;
    const __m128i e0 = _mm_cmpeq_epi8(loadUnaligned(a), loadUnaligned(b));
    const __m128i e1 = _mm_cmpeq_epi8(loadUnaligned(a + 16), loadUnaligned(b + 16));
    const __m128i e2 = _mm_cmpeq_epi8(loadUnaligned(a + at), loadUnaligned(b + at));
    const __m128i e3 = _mm_cmpeq_epi8(loadUnaligned(a + at + 16), loadUnaligned(b + at + 16));
    if (differingLanes(_mm_and_si128(e0, e1)))
        return differenceAt(a, b, lowestBit(differingLanes(e0) | (differingLanes(e1) << 16)));
    if (differingLanes(_mm_and_si128(e2, e3)))
        return differenceAt(a, b, at + lowestBit(differingLanes(e2) | (differingLanes(e3) << 16)));
    return 0;
}

// More than 64 bytes. Out of line, so that the short paths are inlined
// into the implementation alone.
__attribute__((noinline)) int32_t compareLong(const uint8_t* a, const uint8_t* b, int32_t len) {
    if (const uint64_t m = differing64(a, b, loadB_unaligned)) return differenceAt(a, b, lowestBit(m));
    // On to b's next 16-byte boundary; the bytes between are compared again.
    int32_t i = 64 - static_cast<int32_t>(misalignment16(b));
    // 128 bytes per step while they agree; the 64-byte steps find the lane.
    while (len - i > 128 && equal128Aligned(a + i, b + i)) i += 128;
    for (; len - i > 64; i += 64)
        if (const uint64_t m = differing64(a + i, b + i, loadB_aligned)) return differenceAt(a, b, i + lowestBit(m));
    const int32_t at = len - 64;
    if (const uint64_t m = differing64(a + at, b + at, loadB_unaligned)) return differenceAt(a, b, at + lowestBit(m));
    return 0;
}

// --- Equality -----------------------------------------------------------

inline int32_t equalShort(const uint8_t* a, const uint8_t* b, int32_t len) {
    if (len >= 8) return ((loadUint64(a) ^ loadUint64(b)) | (loadUint64(a + len - 8) ^ loadUint64(b + len - 8))) == 0;
    if (len >= 4) return ((loadUint32(a) ^ loadUint32(b)) | (loadUint32(a + len - 4) ^ loadUint32(b + len - 4))) == 0;
    if (len == 0) return 1;
    // Bytes 0, len/2 and len-1 cover every length from 1 to 3.
    return ((a[0] ^ b[0]) | (a[len / 2] ^ b[len / 2]) | (a[len - 1] ^ b[len - 1])) == 0;
}

inline int32_t equalMedium(const uint8_t* a, const uint8_t* b, int32_t len) {
    if (len <= 32) {
        const __m128i e = _mm_and_si128(_mm_cmpeq_epi8(loadUnaligned(a), loadUnaligned(b)),
                                        _mm_cmpeq_epi8(loadUnaligned(a + len - 16), loadUnaligned(b + len - 16)));
        return differingLanes(e) == 0;
    }
    const __m128i e01 = _mm_and_si128(_mm_cmpeq_epi8(loadUnaligned(a), loadUnaligned(b)),
                                      _mm_cmpeq_epi8(loadUnaligned(a + 16), loadUnaligned(b + 16)));
    const __m128i e23 =
        _mm_and_si128(_mm_cmpeq_epi8(loadUnaligned(a + len - 32), loadUnaligned(b + len - 32)),
                      _mm_cmpeq_epi8(loadUnaligned(a + len - 16), loadUnaligned(b + len - 16)));
    return differingLanes(_mm_and_si128(e01, e23)) == 0;
}

__attribute__((noinline)) int32_t equalLong(const uint8_t* a, const uint8_t* b, int32_t len) {
    // Equality is symmetric: keep the aligned string on the aligned-load side.
    if (misalignment16(b) != 0 && misalignment16(a) == 0) {
        const uint8_t* t = a;
        a = b;
        b = t;
    }
    if (!equal64(a, b, loadB_unaligned)) return 0;
    int32_t i = 64 - static_cast<int32_t>(misalignment16(b));
    for (; len - i > 128; i += 128)
        if (!equal128Aligned(a + i, b + i)) return 0;
    for (; len - i > 64; i += 64)
        if (!equal64(a + i, b + i, loadB_aligned)) return 0;
    return equal64(a + len - 64, b + len - 64, loadB_unaligned);
}

// The kernels by length.
// 16 to 64 bytes, the commonest lengths, are told apart with one test.
inline bool isMedium(int32_t len) { return static_cast<uint32_t>(len - 16) <= 48; }

inline int32_t compareAny(const uint8_t* a, const uint8_t* b, int32_t len) {
    if (isMedium(len)) return compareMedium(a, b, len);
    if (len < 16) return compareShort(a, b, len);
    return compareLong(a, b, len);
}

inline int32_t equalAny(const uint8_t* a, const uint8_t* b, int32_t len) {
    if (isMedium(len)) return equalMedium(a, b, len);
    if (len < 16) return equalShort(a, b, len);
    return equalLong(a, b, len);
}

// --- Folded ordering ----------------------------------------------------

// Bit i set where lane i differs after folding; the raw comparison comes
// first and settles most blocks of equal text without folding.
inline uint32_t foldedDifferingLanes(__m128i a, __m128i b, const ByteRangeMap& fold) {
    if (differingLanes(a, b) == 0) return 0;
    return differingLanes(fold.apply(a), fold.apply(b));
}

// The same for 32 bytes, b aligned.
inline uint32_t foldedDifferingLanes32(const uint8_t* a, const uint8_t* b, const ByteRangeMap& fold) {
    const __m128i a0 = loadUnaligned(a), b0 = loadAligned(b);
    const __m128i a1 = loadUnaligned(a + 16), b1 = loadAligned(b + 16);
    const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(a0, b0), _mm_cmpeq_epi8(a1, b1));
    if (differingLanes(eq) == 0) return 0;
    return differingLanes(fold.apply(a0), fold.apply(b0)) |
           (differingLanes(fold.apply(a1), fold.apply(b1)) << 16);
}

inline int32_t foldedDifferenceAt(const uint8_t* a, const uint8_t* b, int32_t i,
                                  const ByteRangeMap& fold) {
    return int32_t{fold.apply(a[i])} - int32_t{fold.apply(b[i])};
}

// Fewer than 16 bytes into the low lanes of a register, the rest zero. The
// second 8- or 4-byte piece is read from the end and shifted down past the
// bytes the first one already holds.
inline __m128i gatherShort(const uint8_t* p, int32_t len) {
    uint64_t lo = 0, hi = 0;
    if (len >= 8) {
        lo = loadUint64(p);
        if (len > 8) hi = loadUint64(p + len - 8) >> (8 * (16 - len));
    } else if (len >= 4) {
        lo = loadUint32(p) | ((uint64_t{loadUint32(p + len - 4)} >> (8 * (8 - len))) << 32);
    } else if (len > 0) {
        lo = uint64_t{p[0]} | (uint64_t{p[len / 2]} << (8 * (len / 2))) |
             (uint64_t{p[len - 1]} << (8 * (len - 1)));
    }
    return _mm_set_epi64x(static_cast<int64_t>(hi), static_cast<int64_t>(lo));
}

// Fewer than 16 bytes.
int32_t compareFoldedShort(const uint8_t* a, const uint8_t* b, int32_t len, const ByteRangeMap& fold) {
    // Zero lanes past len agree on both sides.
    if (const uint32_t m = foldedDifferingLanes(gatherShort(a, len), gatherShort(b, len), fold))
        return foldedDifferenceAt(a, b, lowestBit(m), fold);
    return 0;
}

int32_t compareFoldedLong(const uint8_t* a, const uint8_t* b, int32_t len, const ByteRangeMap& fold) {
    const uint8_t* const aStart = a;
    const uint8_t* const bEnd = b + len;
    if (const uintptr_t mis = misalignment16(b)) {
        if (const uint32_t m = foldedDifferingLanes(loadUnaligned(a), loadUnaligned(b), fold))
            return foldedDifferenceAt(a, b, lowestBit(m), fold);
        a += 16 - mis;
        b += 16 - mis;
    }
    // 64 bytes per step; a block of 32 whose raw bytes agree needs no folding.
    for (; bEnd - b >= 64; a += 64, b += 64) {
        if (const uint32_t m = foldedDifferingLanes32(a, b, fold))
            return foldedDifferenceAt(a, b, lowestBit(m), fold);
        if (const uint32_t m = foldedDifferingLanes32(a + 32, b + 32, fold))
            return foldedDifferenceAt(a + 32, b + 32, lowestBit(m), fold);
    }
    if (bEnd - b >= 32) {
        if (const uint32_t m = foldedDifferingLanes32(a, b, fold))
            return foldedDifferenceAt(a, b, lowestBit(m), fold);
        a += 32;
        b += 32;
    }
    if (bEnd - b >= 16) {
        if (const uint32_t m = foldedDifferingLanes(loadUnaligned(a), loadAligned(b), fold))
            return foldedDifferenceAt(a, b, lowestBit(m), fold);
        a += 16;
        b += 16;
    }
    if (b != bEnd) {
        const uint8_t* const aLast = aStart + len - 16;
        const uint8_t* const bLast = bEnd - 16;
        if (const uint32_t m = foldedDifferingLanes(loadUnaligned(aLast), loadUnaligned(bLast), fold))
            return foldedDifferenceAt(aLast, bLast, lowestBit(m), fold);
    }
    return 0;
}

}  // namespace

namespace detail {

int32_t compareBytes(const uint8_t* src1, const uint8_t* src2, int32_t len) {
    return compareAny(src1, src2, len);
}

int32_t equalBytes(const uint8_t* src1, const uint8_t* src2, int32_t len) {
    return equalAny(src1, src2, len);
}

int32_t compareFolded(const uint8_t* src1, const uint8_t* src2, int32_t len, uint8_t low,
                      uint8_t high, uint8_t increment) {
    const ByteRangeMap fold(low, high, increment);
    return len < 16 ? compareFoldedShort(src1, src2, len, fold)
                     : compareFoldedLong(src1, src2, len, fold);
}

}  // namespace detail

Status nemsCompare_8u_impl(const uint8_t* src1, const uint8_t* src2, int32_t srcLen,
                           int32_t* result) {
    if (!src1 || !src2 || !result) return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    *result = compareAny(src1, src2, srcLen);
    return StatusOk;
}

Status nemsEqual_8u_impl(const uint8_t* src1, const uint8_t* src2, int32_t srcLen,
                         int32_t* result) {
    if (!src1 || !src2 || !result) return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    *result = equalAny(src1, src2, srcLen);
    return StatusOk;
}

Status nemsCompareIgnoreCaseLatin_8u_impl(const uint8_t* src1, const uint8_t* src2,
                                          int32_t srcLen, int32_t* result) {
    if (!src1 || !src2 || !result) return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    *result = detail::compareFolded(src1, src2, srcLen, 'A', 'Z', 0x20);
    return StatusOk;
}

}  // namespace nemch
