// Ordering, equality and case-insensitive ordering of two byte strings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "guarded.h"
#include "nemch.h"
#include "ref_compare.h"

namespace {

using CompareFn = Status (*)(const uint8_t*, const uint8_t*, int32_t, int32_t*);
using RefFn = int32_t (*)(const uint8_t*, const uint8_t*, int32_t);

// An entry point paired with its reference loop. Results are compared for the exact value, so the
// size of a difference matters as well as its sign.
struct Variant {
    const char* name;
    CompareFn fn;
    RefFn ref;
};
const Variant kVariants[] = {
    {"nemsCompare_8u", nemsCompare_8u, ref::compare},
    {"nemsEqual_8u", nemsEqual_8u, ref::equal},
    {"nemsCompareIgnoreCaseLatin_8u", nemsCompareIgnoreCaseLatin_8u, ref::compareIgnoreCaseLatin},
};

// Lets tables use string literals. The cast makes "\xFF" the byte 255 even where char is signed.
const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(Compare, ChecksPointersBeforeLengthAndLeavesResultOnFailure) {
    const uint8_t a[4] = {1, 2, 3, 4};
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        // Byte differences lie between -255 and 255 and equality gives 0 or 1, so this value can
        // only survive if the call did not store a result.
        int32_t result = 0x5A5A;
        EXPECT_EQ(v.fn(nullptr, a, 4, &result), StatusNullPointer);
        EXPECT_EQ(v.fn(a, nullptr, 4, &result), StatusNullPointer);
        EXPECT_EQ(v.fn(a, a, 4, nullptr), StatusNullPointer);
        // A null result pointer is an error even when there is nothing to compare.
        EXPECT_EQ(v.fn(a, a, 0, nullptr), StatusNullPointer);
        EXPECT_EQ(v.fn(nullptr, a, -1, &result), StatusNullPointer);
        EXPECT_EQ(v.fn(a, a, -1, &result), StatusBadLength);
        // The most negative length, which has no positive counterpart in 32 bits.
        EXPECT_EQ(v.fn(a, a, INT32_MIN, &result), StatusBadLength);
        EXPECT_EQ(result, 0x5A5A);
    }
}

// Comparison yields the first unequal bytes of a minus b, taken as unsigned: 255 - 1 = 254. The
// case-insensitive form folds to lower case first, so '[' against 'A' is 91 - 97 = -6, where
// folding to upper case would give 26. Bytes that are not ASCII letters stay as they are: '@'
// against '`' is 64 - 96 = -32. Text beyond len has no effect.
TEST(Compare, KnownResults) {
    const struct {
        CompareFn fn;
        const char *a, *b;
        int32_t len, want;
    } table[] = {
        {nemsCompare_8u, "", "", 0, 0},
        {nemsEqual_8u, "", "", 0, 1},
        {nemsCompareIgnoreCaseLatin_8u, "", "", 0, 0},
        {nemsCompare_8u, "abc", "abd", 3, -1},
        {nemsCompare_8u, "abd", "abc", 3, 1},
        {nemsCompare_8u, "\xFF", "\x01", 1, 254},
        {nemsCompare_8u, "\x01", "\xFF", 1, -254},
        {nemsCompare_8u, "abcX", "abcY", 3, 0},
        {nemsEqual_8u, "abc", "abd", 3, 0},
        {nemsEqual_8u, "abcX", "abcY", 3, 1},
        {nemsCompareIgnoreCaseLatin_8u, "Hello", "hELLO", 5, 0},
        {nemsCompareIgnoreCaseLatin_8u, "[", "a", 1, -6},
        {nemsCompareIgnoreCaseLatin_8u, "[", "A", 1, -6},
        {nemsCompareIgnoreCaseLatin_8u, "Z", "_", 1, 27},
        {nemsCompareIgnoreCaseLatin_8u, "@", "`", 1, -32},
        {nemsCompareIgnoreCaseLatin_8u, "\xC4", "\xE4", 1, -32},
        {nemsCompareIgnoreCaseLatin_8u, "The Quick Brown Fox Jumps!", "the quick brown fox jumps?", 26,
         '!' - '?'},
        {nemsCompareIgnoreCaseLatin_8u, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", 26,
         0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(row.a) + " / " + row.b);
        int32_t result = 0x5A5A;
        EXPECT_EQ(row.fn(bytes(row.a), bytes(row.b), row.len, &result), StatusOk);
        EXPECT_EQ(result, row.want);
    }
}

TEST(Compare, DifferenceInTheLastOfHundredBytes) {
    std::vector<uint8_t> a(100, 'q'), b(100, 'q');
    // The strings differ at index 99 alone, which gives 113 - 122 = -9. The last call, with length
    // 99, stops just before it and must report equality.
    b[99] = 'z';
    int32_t result = 0;
    ASSERT_EQ(nemsCompare_8u(a.data(), b.data(), 100, &result), StatusOk);
    EXPECT_EQ(result, 'q' - 'z');
    ASSERT_EQ(nemsEqual_8u(a.data(), b.data(), 100, &result), StatusOk);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(nemsEqual_8u(a.data(), b.data(), 99, &result), StatusOk);
    EXPECT_EQ(result, 1);
}

// Bytes around and inside both letter ranges, the top half and zero.
uint8_t interestingByte(std::mt19937& rng) {
    // Neighbours of the letter ranges, such as 0x40 before 'A' and 0x7B after 'z'. 0xC4 and 0xE4
    // differ by 0x20 as a letter pair does, yet must not be folded together.
    static const uint8_t extra[] = {0, 0x40, 0x5B, 0x5F, 0x60, 0x7B, 0x7F, 0x80, 0xC4, 0xE4, 0xFF};
    // Of 64 values, 0 to 25 give capitals, 26 to 51 small letters and 52 to 62 the eleven extras.
    // The remaining 63 gives a byte of any value.
    const uint32_t r = rng() % 64;
    if (r < 26) return static_cast<uint8_t>('A' + r);
    if (r < 52) return static_cast<uint8_t>('a' + r - 26);
    if (r < 52 + sizeof extra) return extra[r - 52];
    return static_cast<uint8_t>(rng());
}

// Fills a with random bytes and b with a copy that, for the case-insensitive
// variant, has random letters flipped in case; then usually plants one
// difference at a random position, possibly past len.
void makePair(std::mt19937& rng, uint8_t* a, uint8_t* b, int32_t len, int32_t room, bool flipCase) {
    for (int32_t i = 0; i < room; ++i) {
        a[i] = interestingByte(rng);
        b[i] = a[i];
        // Setting bit 0x20 moves 'A' to 'Z' onto 'a' to 'z', so one range test covers both cases.
        // '@' becomes '`' and '[' becomes '{', which both stay outside.
        const bool letter = (a[i] | 0x20) >= 'a' && (a[i] | 0x20) <= 'z';
        if (flipCase && letter && (rng() & 1)) b[i] ^= 0x20;
    }
    // Leaves about a quarter of the pairs without a planted byte. The test on room also keeps the
    // modulo below from dividing by zero.
    if (rng() % 4 != 0 && room > 0) {
        // With len 10 and room 316 the position is 0 to 25. A difference at 10 or beyond lies
        // behind the compared part and must not show in the result.
        const int32_t span = len + 16 < room ? len + 16 : room;
        const int32_t at = static_cast<int32_t>(rng() % static_cast<uint32_t>(span));
        b[at] = interestingByte(rng);
    }
}

TEST(Compare, MatchesByteLoopAtEveryAlignmentAndLength) {
    std::mt19937 rng(2025);
    constexpr int32_t kMax = 300, kRoom = kMax + 16;
    std::vector<uint8_t> bufA(kRoom + 32), bufB(kRoom + 32);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        // Case flips are wanted for the folding variant alone; in the other two they would put a
        // difference near the start of most pairs.
        const bool fold = v.fn == nemsCompareIgnoreCaseLatin_8u;
        for (int32_t len = 0; len <= kMax; ++len) {
            for (int32_t alignA = 0; alignA < 16; ++alignA) {
                for (int32_t alignB = 0; alignB < 16; ++alignB) {
                    uint8_t* a = bufA.data() + alignA;
                    uint8_t* b = bufB.data() + alignB;
                    // kRoom gives 16 bytes beyond the longest length, so even at length 300 a
                    // difference can lie past the end.
                    makePair(rng, a, b, len, kRoom, fold);
                    int32_t result = 0x5A5A;
                    ASSERT_EQ(v.fn(a, b, len, &result), StatusOk);
                    ASSERT_EQ(result, v.ref(a, b, len))
                        << "len " << len << " alignments " << alignA << "/" << alignB;
                }
            }
        }
    }
}

TEST(Compare, ReadsNothingOutsideEitherString) {
    using testsupport::Flush;
    std::mt19937 rng(7);
    const Flush flushes[] = {Flush::Before, Flush::After};
    std::vector<int32_t> lengths;
    for (int32_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (int32_t n : {4095, 4096, 4097, 65536 + 15, 1 << 20}) lengths.push_back(n);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const bool fold = v.fn == nemsCompareIgnoreCaseLatin_8u;
        for (int32_t len : lengths) {
            // The 16 spare bytes keep data() non-null at length 0.
            std::vector<uint8_t> a(len + 16), b(len + 16);
            for (Flush fa : flushes) {
                for (Flush fb : flushes) {
                    // room equals len here, because the guarded copies hold no bytes beyond the
                    // string. A planted difference is therefore inside it.
                    makePair(rng, a.data(), b.data(), len, len, fold);
                    testsupport::GuardedCopy ga(a.data(), len, fa), gb(b.data(), len, fb);
                    int32_t result = 0x5A5A;
                    ASSERT_EQ(v.fn(ga.data(), gb.data(), len, &result), StatusOk);
                    ASSERT_EQ(result, v.ref(a.data(), b.data(), len)) << "len " << len;
                }
            }
        }
    }
}

TEST(Compare, LargeStringsFindTheFirstDifference) {
    constexpr int32_t kLen = (1 << 20) + 7;
    std::mt19937 rng(99);
    std::vector<uint8_t> a(kLen), b(kLen);
    for (int32_t i = 0; i < kLen; ++i) a[i] = static_cast<uint8_t>('a' + rng() % 26);
    for (int round = 0; round < 40; ++round) {
        // Odd rounds flip the case of about half the letters. The exact comparisons then stop
        // early, while the case-insensitive one has to run on to the planted digit.
        for (int32_t i = 0; i < kLen; ++i) b[i] = static_cast<uint8_t>(a[i] ^ ((round & 1) && (rng() & 1) ? 0x20 : 0));
        // Round 0 puts the difference in the very last byte, so that the whole string has to be
        // scanned.
        const int32_t at = round == 0 ? kLen - 1 : static_cast<int32_t>(rng() % kLen);
        // A digit differs from a letter in either case, so this is a difference for all three
        // variants.
        b[at] = static_cast<uint8_t>('0' + rng() % 10);
        // Both strings are shifted alike. If at falls below off, the digit lies in front of the
        // compared range, and in an even round the strings are then equal.
        const int32_t off = static_cast<int32_t>(rng() % 16);
        for (const Variant& v : kVariants) {
            int32_t result = 0x5A5A;
            ASSERT_EQ(v.fn(a.data() + off, b.data() + off, kLen - off, &result), StatusOk);
            ASSERT_EQ(result, v.ref(a.data() + off, b.data() + off, kLen - off)) << v.name;
        }
    }
}

}  // namespace
