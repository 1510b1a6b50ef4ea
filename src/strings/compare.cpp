// Comparison of two byte strings of one length: ordering, equality, and
// ordering with a range of bytes folded (ASCII capitals to small letters).
//
// Layout shared by the kernels. Strings shorter than 16 bytes are read 8 and
// 4 bytes at a time (the second piece of each size re-read from the end,
// overlapping the first) and the last 1 to 3 bytes one at a time. Longer
// strings first compare 16 unaligned bytes when the second string is
// misaligned and step forward to its next 16-byte boundary; the main loops
// then load the second string aligned, 64 bytes per step, then 32 and 16, and
// the last partial block is re-read from the end of both strings. Bytes
// already found equal may be compared again; nothing outside the len bytes of
// either string is read. The folded comparison compares raw bytes first and
// folds only the blocks where they differ.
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

// --- Ordering -----------------------------------------------------------

// Fewer than 16 bytes.
int32_t compareShort(const uint8_t* a, const uint8_t* b, int32_t len) {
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

// 16 bytes or more.
int32_t compareLong(const uint8_t* a, const uint8_t* b, int32_t len) {
    const uint8_t* const aStart = a;
    const uint8_t* const bEnd = b + len;
    if (const uintptr_t mis = misalignment16(b)) {
        if (const uint32_t m = differingLanes(loadUnaligned(a), loadUnaligned(b)))
            return differenceAt(a, b, lowestBit(m));
        a += 16 - mis;
        b += 16 - mis;
    }
    for (; bEnd - b >= 64; a += 64, b += 64) {
        const __m128i e0 = _mm_cmpeq_epi8(loadUnaligned(a), loadAligned(b));
        const __m128i e1 = _mm_cmpeq_epi8(loadUnaligned(a + 16), loadAligned(b + 16));
        const __m128i e2 = _mm_cmpeq_epi8(loadUnaligned(a + 32), loadAligned(b + 32));
        const __m128i e3 = _mm_cmpeq_epi8(loadUnaligned(a + 48), loadAligned(b + 48));
        const __m128i all = _mm_and_si128(_mm_and_si128(e0, e1), _mm_and_si128(e2, e3));
        if (__builtin_expect(differingLanes(all) == 0, 1)) continue;
        const uint64_t low = differingLanes(e0) | (differingLanes(e1) << 16);
        const uint64_t high = differingLanes(e2) | (differingLanes(e3) << 16);
        return differenceAt(a, b, lowestBit(low | (high << 32)));
    }
    if (bEnd - b >= 32) {
        const uint32_t m = differingLanes(loadUnaligned(a), loadAligned(b)) |
                           (differingLanes(loadUnaligned(a + 16), loadAligned(b + 16)) << 16);
        if (m) return differenceAt(a, b, lowestBit(m));
        a += 32;
        b += 32;
    }
    if (bEnd - b >= 16) {
        if (const uint32_t m = differingLanes(loadUnaligned(a), loadAligned(b)))
            return differenceAt(a, b, lowestBit(m));
        a += 16;
        b += 16;
    }
    if (b != bEnd) {
        // The last 1 to 15 bytes, re-read as the last 16 of both strings.
        const uint8_t* const aLast = aStart + len - 16;
        const uint8_t* const bLast = bEnd - 16;
        if (const uint32_t m = differingLanes(loadUnaligned(aLast), loadUnaligned(bLast)))
            return differenceAt(aLast, bLast, lowestBit(m));
    }
    return 0;
}

// --- Equality -----------------------------------------------------------

int32_t equalShort(const uint8_t* a, const uint8_t* b, int32_t len) {
    if (len >= 8) return ((loadUint64(a) ^ loadUint64(b)) | (loadUint64(a + len - 8) ^ loadUint64(b + len - 8))) == 0;
    if (len >= 4) return ((loadUint32(a) ^ loadUint32(b)) | (loadUint32(a + len - 4) ^ loadUint32(b + len - 4))) == 0;
    for (int32_t i = 0; i < len; ++i)
        if (a[i] != b[i]) return 0;
    return 1;
}

int32_t equalLong(const uint8_t* a, const uint8_t* b, int32_t len) {
    // Equality is symmetric: keep the aligned string on the aligned-load side.
    if (misalignment16(b) != 0 && misalignment16(a) == 0) {
        const uint8_t* t = a;
        a = b;
        b = t;
    }
    const uint8_t* const aStart = a;
    const uint8_t* const bEnd = b + len;
    if (const uintptr_t mis = misalignment16(b)) {
        if (differingLanes(loadUnaligned(a), loadUnaligned(b))) return 0;
        a += 16 - mis;
        b += 16 - mis;
    }
    for (; bEnd - b >= 64; a += 64, b += 64) {
        const __m128i e01 = _mm_and_si128(_mm_cmpeq_epi8(loadUnaligned(a), loadAligned(b)),
                                          _mm_cmpeq_epi8(loadUnaligned(a + 16), loadAligned(b + 16)));
        const __m128i e23 =
            _mm_and_si128(_mm_cmpeq_epi8(loadUnaligned(a + 32), loadAligned(b + 32)),
                          _mm_cmpeq_epi8(loadUnaligned(a + 48), loadAligned(b + 48)));
        if (differingLanes(_mm_and_si128(e01, e23))) return 0;
    }
    if (bEnd - b >= 32) {
        const __m128i e01 = _mm_and_si128(_mm_cmpeq_epi8(loadUnaligned(a), loadAligned(b)),
                                          _mm_cmpeq_epi8(loadUnaligned(a + 16), loadAligned(b + 16)));
        if (differingLanes(e01)) return 0;
        a += 32;
        b += 32;
    }
    if (bEnd - b >= 16) {
        if (differingLanes(loadUnaligned(a), loadAligned(b))) return 0;
        a += 16;
        b += 16;
    }
    if (b != bEnd && differingLanes(loadUnaligned(aStart + len - 16), loadUnaligned(bEnd - 16))) return 0;
    return 1;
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
    return len < 16 ? compareShort(src1, src2, len) : compareLong(src1, src2, len);
}

int32_t equalBytes(const uint8_t* src1, const uint8_t* src2, int32_t len) {
    return len < 16 ? equalShort(src1, src2, len) : equalLong(src1, src2, len);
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
    *result = detail::compareBytes(src1, src2, srcLen);
    return StatusOk;
}

Status nemsEqual_8u_impl(const uint8_t* src1, const uint8_t* src2, int32_t srcLen,
                         int32_t* result) {
    if (!src1 || !src2 || !result) return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    *result = detail::equalBytes(src1, src2, srcLen);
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
