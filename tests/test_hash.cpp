// String hashes: known values, agreement with plain loops of the formulas for
// every length, inputs against guard pages, argument checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "guarded.h"
#include "nemch.h"
#include "ref_hash.h"

namespace {

using testsupport::Flush;
using testsupport::GuardedBuffer;
using Hash8 = Status (*)(const uint8_t*, int32_t, uint32_t*);
using Hash16 = Status (*)(const uint16_t*, int32_t, uint32_t*);

// Ties the two widths of one hash to the plain loops that give its expected results, so a test can
// run the same checks over each row of kHashes. The name only labels failures.
struct HashPair {
    const char* name;
    Hash8 bytes;
    Hash16 units;
    uint32_t (*ref8)(const uint8_t*, size_t);
    uint32_t (*ref16)(const uint16_t*, size_t);
};

// A hash added as a row is picked up by the argument checks and by both comparisons with the plain
// loops. The tests of known values name their functions directly, so a new hash needs its own
// lines there.
const HashPair kHashes[] = {
    {"Hash", nemsHash_8u32u, nemsHash_16u32u, refhash::shiftXor<uint8_t>, refhash::shiftXor<uint16_t>},
    {"HashSJ2", nemsHashSJ2_8u32u, nemsHashSJ2_16u32u, refhash::sj2<uint8_t>, refhash::sj2<uint16_t>},
    {"HashMSCS", nemsHashMSCS_8u32u, nemsHashMSCS_16u32u, refhash::mscs<uint8_t>, refhash::mscs<uint16_t>},
};

uint32_t hash8(Hash8 fn, const std::string& s) {
    // This starting value shows up as a wrong hash if a call returns StatusOk without writing its
    // result. The length comes from size(), so zero bytes inside the text reach the hash. EXPECT
    // is needed because gtest's ASSERT macros only work in functions returning void.
    uint32_t r = 0xDEADBEEF;
    EXPECT_EQ(fn(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size()), &r), StatusOk);
    return r;
}

uint32_t hash16(Hash16 fn, const std::vector<uint16_t>& u) {
    // The functions test pointers before lengths, so a null data() would give StatusNullPointer
    // even for length 0.
    static const uint16_t none = 0;  // an empty vector's data() may be null
    uint32_t r = 0xDEADBEEF;
    EXPECT_EQ(fn(u.empty() ? &none : u.data(), static_cast<int32_t>(u.size()), &r), StatusOk);
    return r;
}

std::vector<uint16_t> widen(const std::string& s) {
    std::vector<uint16_t> u;
    // The loop variable must be unsigned: where plain char is signed, byte 0x80 would widen to
    // 0xFF80 instead of 0x0080, and the 16-bit hashes would differ from the 8-bit ones.
    for (unsigned char c : s) u.push_back(c);
    return u;
}

TEST(Hash, KnownValues) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        uint32_t shiftXor, sj2, mscs;
    };
    // "abc" traced: shift-XOR doubles and XORs, giving 0x61, then 0xC2 ^ 0x62 = 0xA0, then 0x140 ^
    // 0x63 = 0x123. SJ2 multiplies by 31 and adds: 97*961 + 98*31 + 99 = 96354. MSCS starts at
    // 5381, multiplies by 33 and XORs, so "a" gives 177573 ^ 97 = 177604. A leading zero leaves
    // the first two unchanged because they start at 0.
    const Case cases[] = {
        {"", 0, 0, 5381},
        {"abc", 0x123, 96354, 193409669},
        {"hello", 1199, 99162322, 178056679},
        {"a\0b"s, 486, 93315, 177604},  // MSCS stops at the zero: the hash of "a"
        {"\0abc"s, 0x123, 96354, 5381},
        {"The quick brown fox jumps over the lazy dog", 0xFEBFCCB9, 3685539155u, 3061430282u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text of " << c.text.size() << " bytes");
        EXPECT_EQ(hash8(nemsHash_8u32u, c.text), c.shiftXor);
        EXPECT_EQ(hash8(nemsHashSJ2_8u32u, c.text), c.sj2);
        EXPECT_EQ(hash8(nemsHashMSCS_8u32u, c.text), c.mscs);
        // Byte values as 16-bit units hash the same.
        EXPECT_EQ(hash16(nemsHash_16u32u, widen(c.text)), c.shiftXor);
        EXPECT_EQ(hash16(nemsHashSJ2_16u32u, widen(c.text)), c.sj2);
        EXPECT_EQ(hash16(nemsHashMSCS_16u32u, widen(c.text)), c.mscs);
    }
}

TEST(Hash, UnitsAreUnsignedAndFullWidth) {
    // Sign extension would turn 0x80 into 0xFFFFFF80 and spoil the upper bits. Read unsigned, the
    // result is 0x100 ^ 0x80 = 0x180.
    EXPECT_EQ(hash8(nemsHash_8u32u, "\x80\x80"), 0x180u);
    EXPECT_EQ(hash8(nemsHashSJ2_8u32u, "\xFF"), 255u);
    EXPECT_EQ(hash8(nemsHashMSCS_8u32u, "\xFF"), (5381u * 33u) ^ 0xFFu);
    EXPECT_EQ(hash16(nemsHashSJ2_16u32u, {0x1234}), 4660u);
    EXPECT_EQ(hash16(nemsHash_16u32u, {0x1234}), 0x1234u);
    EXPECT_EQ(hash16(nemsHashMSCS_16u32u, {0x1234}), 173969u);
    // 65535 * (961 + 31 + 1) = 65076255, so each unit counts with all its 16 bits.
    EXPECT_EQ(hash16(nemsHashSJ2_16u32u, {0xFFFF, 0xFFFF, 0xFFFF}), 65076255u);
    // 0x0100 has a zero low byte but is not a zero unit.
    EXPECT_EQ(hash16(nemsHashMSCS_16u32u, {0x0100, 0x007F}), 5851450u);
}

// Only the last 32 units reach the shift-XOR hash; the other two see all.
TEST(Hash, ShiftXorSeesOnlyTheLast32Units) {
    std::mt19937 rng(7);
    std::string tail(32, ' ');
    for (char& c : tail) c = static_cast<char>(rng());
    const std::string a = "first prefix, any length" + tail;
    const std::string b = std::string(1000, 'z') + tail;
    EXPECT_EQ(hash8(nemsHash_8u32u, a), hash8(nemsHash_8u32u, b));
    EXPECT_EQ(hash16(nemsHash_16u32u, widen(a)), hash16(nemsHash_16u32u, widen(b)));
    EXPECT_NE(hash8(nemsHashSJ2_8u32u, a), hash8(nemsHashSJ2_8u32u, b));
    // The 33rd unit from the end does not count, the 32nd does.
    std::string c = b, d = b;
    // The 33rd unit from the end has been shifted left 32 times and has left the 32-bit result.
    // The 32nd has been shifted 31 times, so only its lowest bit remains, as bit 31. That is why d
    // flips 0x01: a change to a higher bit of that unit would not show.
    c[b.size() - 33] ^= 0x5A;
    d[b.size() - 32] ^= 0x01;
    EXPECT_EQ(hash8(nemsHash_8u32u, c), hash8(nemsHash_8u32u, b));
    EXPECT_NE(hash8(nemsHash_8u32u, d), hash8(nemsHash_8u32u, b));
}

TEST(Hash, MscsStopsAtTheFirstZeroUnit) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::string hashedPart;
    } cases[] = {
        {"ab\0cd"s, "ab"}, {"\0"s, ""}, {"abc\0"s, "abc"}, {"a\0\0b"s, "a"},
        {std::string(40, 'q') + "\0tail"s, std::string(40, 'q')},
    };
    for (const auto& c : cases) {
        // Both sides go through the same function, so this pins the stopping rule only; the values
        // themselves are pinned in KnownValues.
        EXPECT_EQ(hash8(nemsHashMSCS_8u32u, c.text), hash8(nemsHashMSCS_8u32u, c.hashedPart));
        EXPECT_EQ(hash16(nemsHashMSCS_16u32u, widen(c.text)), hash16(nemsHashMSCS_16u32u, widen(c.hashedPart)));
    }
}

TEST(Hash, ArgumentChecksInOrder) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    const uint16_t units[4] = {1, 2, 3, 4};
    for (const HashPair& h : kHashes) {
        SCOPED_TRACE(h.name);
        uint32_t r = 0xC0FFEE;
        EXPECT_EQ(h.bytes(nullptr, 4, &r), StatusNullPointer);
        EXPECT_EQ(h.bytes(bytes, 4, nullptr), StatusNullPointer);
        EXPECT_EQ(h.bytes(nullptr, -1, &r), StatusNullPointer);  // pointers before lengths
        EXPECT_EQ(h.bytes(bytes, -1, &r), StatusBadLength);
        EXPECT_EQ(h.bytes(bytes, INT32_MIN, &r), StatusBadLength);
        EXPECT_EQ(h.units(nullptr, 4, &r), StatusNullPointer);
        EXPECT_EQ(h.units(units, 4, nullptr), StatusNullPointer);
        EXPECT_EQ(h.units(nullptr, -1, &r), StatusNullPointer);
        EXPECT_EQ(h.units(units, -1, &r), StatusBadLength);
        // r keeps its start value through all the failed calls above, so one check covers both
        // widths.
        EXPECT_EQ(r, 0xC0FFEEu) << "a failed call wrote the result";
        // A zero length reads nothing: any non-null pointer will do.
        EXPECT_EQ(h.bytes(bytes, 0, &r), StatusOk);
        EXPECT_EQ(r, h.ref8(bytes, 0));
    }
}

// Every length 0-300 and a few large ones, inputs flush against guard pages
// on either side, compared with the plain loops.
TEST(Hash, AgreesWithPlainLoopsAgainstGuardPages) {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (size_t n : {1000u, 4096u + 3u, 65537u, 1u << 20}) lengths.push_back(n);
    std::mt19937 rng(2026);
    for (size_t n : lengths)
        for (Flush f : {Flush::Before, Flush::After}) {
            // The buffer size is in bytes, hence 2 * n for the 16-bit units.
            GuardedBuffer b8(n, f), b16(2 * n, f);
            uint8_t* p8 = b8.data();
            auto* p16 = reinterpret_cast<uint16_t*>(b16.data());
            for (size_t i = 0; i < n; ++i) {
                // Zero units now and then, so MSCS stops at varied places.
                p8[i] = rng() % 97 == 0 ? 0 : static_cast<uint8_t>(rng());
                p16[i] = rng() % 97 == 0 ? 0 : static_cast<uint16_t>(rng());
            }
            for (const HashPair& h : kHashes) {
                uint32_t r8 = 0, r16 = 0;
                ASSERT_EQ(h.bytes(p8, static_cast<int32_t>(n), &r8), StatusOk);
                ASSERT_EQ(h.units(p16, static_cast<int32_t>(n), &r16), StatusOk);
                ASSERT_EQ(r8, h.ref8(p8, n)) << h.name << "_8u32u, length " << n;
                ASSERT_EQ(r16, h.ref16(p16, n)) << h.name << "_16u32u, length " << n;
            }
        }
}

// Long inputs without zeros, so that the MSCS loops run to the end too.
TEST(Hash, RandomizedLongInputsWithoutZeros) {
    std::mt19937 rng(99);
    for (int iter = 0; iter < 200; ++iter) {
        const size_t n = rng() % 5000;
        std::vector<uint8_t> b(n);
        std::vector<uint16_t> u(n);
        for (size_t i = 0; i < n; ++i) {
            // Adding 1 to the remainder gives 1 to 255 here and 1 to 65535 below, so no unit is
            // zero and MSCS cannot stop early.
            b[i] = static_cast<uint8_t>(1 + rng() % 255);
            u[i] = static_cast<uint16_t>(1 + rng() % 65535);
        }
        for (const HashPair& h : kHashes) {
            uint32_t r8 = 0, r16 = 0;
            ASSERT_EQ(h.bytes(b.data(), static_cast<int32_t>(n), &r8), StatusOk);
            ASSERT_EQ(h.units(u.data(), static_cast<int32_t>(n), &r16), StatusOk);
            ASSERT_EQ(r8, h.ref8(b.data(), n)) << h.name << " length " << n;
            ASSERT_EQ(r16, h.ref16(u.data(), n)) << h.name << " length " << n;
        }
    }
}

}  // namespace
