#include "regexp/literal_search.h"

#include "frame/simd.h"
#include "regexp/char_tests.h"

namespace nemch {
namespace {

uint8_t foldAscii(uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 0x20) : b; }

bool foldedEqual(const uint8_t* s, const uint8_t* literal, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (foldAscii(s[i]) != foldAscii(literal[i])) return false;
    return true;
}

// Lanes of v equal to b under folding: a letter in either case, any other
// byte as itself (setting bit 0x20 joins exactly the two cases of a letter).
struct FoldedByte {
    __m128i value;
    __m128i caseBit;

    explicit FoldedByte(uint8_t b)
        : value(simd::broadcast(isAsciiLetter(b) ? static_cast<uint8_t>(b | 0x20) : b)),
          caseBit(simd::broadcast(isAsciiLetter(b) ? 0x20 : 0)) {}
    __m128i lanes(__m128i v) const { return _mm_cmpeq_epi8(_mm_or_si128(v, caseBit), value); }
};

}  // namespace

int32_t findFoldedLiteral(const uint8_t* s, int32_t length, const uint8_t* literal, int32_t n) {
    const int32_t lastStart = length - n;
    int32_t i = 0;
    if (lastStart >= 15) {
        // Sixteen start positions at a time, screened by the literal's first
        // and last bytes, then verified.
        const FoldedByte first(literal[0]);
        const FoldedByte last(literal[n - 1]);
        for (; i + 15 <= lastStart; i += 16) {
            const __m128i a = first.lanes(simd::loadUnaligned(s + i));
            const __m128i b = last.lanes(simd::loadUnaligned(s + i + n - 1));
            for (uint32_t m = simd::laneMask(_mm_and_si128(a, b)); m != 0; m &= m - 1) {
                const int32_t at = i + simd::lowestLane(m);
                if (foldedEqual(s + at, literal, n)) return at;
            }
        }
    }
    for (; i <= lastStart; ++i)
        if (foldedEqual(s + i, literal, n)) return i;
    return -1;
}

int32_t findFoldedLiteralLast(const uint8_t* s, int32_t length, const uint8_t* literal, int32_t n) {
    int32_t i = length - n;  // the highest start position not yet looked at
    if (i >= 15) {
        const FoldedByte first(literal[0]);
        const FoldedByte last(literal[n - 1]);
        // Start positions i - 15 to i, highest first.
        for (; i >= 15; i -= 16) {
            const __m128i a = first.lanes(simd::loadUnaligned(s + i - 15));
            const __m128i b = last.lanes(simd::loadUnaligned(s + i - 15 + n - 1));
            for (uint32_t m = simd::laneMask(_mm_and_si128(a, b)); m != 0; m &= ~(1u << simd::highestLane(m))) {
                const int32_t at = i - 15 + simd::highestLane(m);
                if (foldedEqual(s + at, literal, n)) return at;
            }
        }
    }
    for (; i >= 0; --i)
        if (foldedEqual(s + i, literal, n)) return i;
    return -1;
}

}  // namespace nemch
