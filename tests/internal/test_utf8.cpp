// The engine's UTF-8 reading rules: lengths, values and the codes of
// invalid sequences, and that no read goes past the allowed end.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "guarded.h"
#include "regexp/utf8.h"

using nemch::utf8Decode;
using nemch::utf8SequenceLength;

namespace {

struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // the zero terminator is added by the test
    // A positive result is the width and 0 marks a bad lead byte. A negative one is either minus
    // the full width of an overlong form or minus the index of the first bad or missing
    // continuation byte. The two can coincide: overlong C0 AF and the cut E2 82 both give -2.
    int32_t decode;              // utf8Decode's result
    int32_t codePoint;           // value written (the first byte when invalid)
};

const Case kCases[] = {
    {"ascii", {0x41}, 1, 0x41},
    {"zero byte", {0x00}, 1, 0x00},
    {"DEL", {0x7F}, 1, 0x7F},
    {"2-byte smallest", {0xC2, 0x80}, 2, 0x80},
    {"2-byte e-acute", {0xC3, 0xA9}, 2, 0xE9},
    {"2-byte largest", {0xDF, 0xBF}, 2, 0x7FF},
    {"3-byte smallest", {0xE0, 0xA0, 0x80}, 3, 0x800},
    {"3-byte euro", {0xE2, 0x82, 0xAC}, 3, 0x20AC},
    {"3-byte surrogate accepted", {0xED, 0xA0, 0x80}, 3, 0xD800},
    {"3-byte largest", {0xEF, 0xBF, 0xBF}, 3, 0xFFFF},
    {"4-byte smallest", {0xF0, 0x90, 0x80, 0x80}, 4, 0x10000},
    {"4-byte U+10FFFF", {0xF4, 0x8F, 0xBF, 0xBF}, 4, 0x10FFFF},
    {"4-byte above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, 4, 0x110000},
    {"4-byte largest", {0xF7, 0xBF, 0xBF, 0xBF}, 4, 0x1FFFFF},
    {"5-byte smallest", {0xF8, 0x88, 0x80, 0x80, 0x80}, 5, 0x200000},
    {"5-byte largest", {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}, 5, 0x3FFFFFF},
    {"6-byte smallest", {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, 6, 0x4000000},
    {"6-byte largest", {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 6, 0x7FFFFFFF},
    // Bad lead bytes.
    {"stray continuation", {0x80}, 0, 0x80},
    {"stray continuation 0xBF", {0xBF, 0x41}, 0, 0xBF},
    {"0xFE", {0xFE, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, 0, 0xFE},
    {"0xFF", {0xFF}, 0, 0xFF},
    // Overlong forms.
    {"overlong '/' in 2", {0xC0, 0xAF}, -2, 0xC0},
    {"overlong 0x7F in 2", {0xC1, 0xBF}, -2, 0xC1},
    {"overlong 0x7FF in 3", {0xE0, 0x9F, 0xBF}, -3, 0xE0},
    {"overlong 0xFFFF in 4", {0xF0, 0x8F, 0xBF, 0xBF}, -4, 0xF0},
    {"overlong in 5", {0xF8, 0x87, 0xBF, 0xBF, 0xBF}, -5, 0xF8},
    {"overlong in 6", {0xFC, 0x83, 0xBF, 0xBF, 0xBF, 0xBF}, -6, 0xFC},
    // Bad or missing continuation bytes: -(index of the bad one + 1).
    {"2-byte then ascii", {0xC3, 0x41}, -1, 0xC3},
    {"2-byte at the end", {0xC3}, -1, 0xC3},
    {"3-byte cut after 2", {0xE2, 0x82}, -2, 0xE2},
    {"3-byte then lead", {0xE2, 0x82, 0xE2}, -2, 0xE2},
    {"4-byte cut after 3", {0xF0, 0x9F, 0x98}, -3, 0xF0},
    {"6-byte cut after 5", {0xFD, 0xBF, 0xBF, 0xBF, 0xBF}, -5, 0xFD},
    {"6-byte last is 0xC0", {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xC0}, -5, 0xFD},
};

std::string hex(const std::vector<uint8_t>& b) {
    std::string s;
    // Two digits, a space and the terminator fill the four bytes exactly.
    char buf[4];
    for (uint8_t v : b) {
        snprintf(buf, sizeof buf, "%02X ", v);
        s += buf;
    }
    return s;
}

// Zero-terminated text placed flush against an inaccessible page: a read
// past the terminator faults.
TEST(Utf8, ZeroTerminatedTable) {
    for (const Case& c : kCases) {
        std::vector<uint8_t> text = c.bytes;
        // The terminator is not a continuation byte, so it ends a cut sequence by itself: E2 82
        // followed by 0 fails at index 2 and gives -2.
        text.push_back(0);
        testsupport::GuardedCopy g(text.data(), text.size(), testsupport::Flush::After);
        // No case expects -77, so a decoder that fails to write the value is noticed.
        int32_t cp = -77;
        EXPECT_EQ(utf8Decode(g.data(), &cp), c.decode) << c.what;
        EXPECT_EQ(cp, c.codePoint) << c.what;
        // An invalid sequence has length 1, whatever its decode result.
        EXPECT_EQ(utf8SequenceLength(g.data()), c.decode > 0 ? c.decode : 1) << c.what;
    }
}

// Counted text: every prefix of a sequence, flush against the page, is
// read only within its length; a cut valid sequence is invalid.
TEST(Utf8, CountedTextStopsAtTheEnd) {
    for (const Case& c : kCases) {
        const int32_t n = static_cast<int32_t>(c.bytes.size());
        // Counting starts at 1 because the first byte is read in every case.
        for (int32_t avail = 1; avail <= n; ++avail) {
            testsupport::GuardedCopy g(c.bytes.data(), static_cast<size_t>(avail),
                                       testsupport::Flush::After);
            int32_t cp = -77;
            const int32_t r = utf8Decode(g.data(), avail, &cp);
            const int32_t width = utf8SequenceLength(g.data(), avail);
            // An uncut sequence must give the table's result. A cut valid one fails at the first
            // missing index, which equals avail: E2 82 AC cut to 2 gives -2. For cut invalid ones
            // only the width limits below are checked.
            if (avail == n) {
                EXPECT_EQ(r, c.decode) << c.what;
                EXPECT_EQ(cp, c.codePoint) << c.what;
            } else if (c.decode > 1) {
                EXPECT_EQ(r, -avail) << c.what << " cut to " << avail;
                EXPECT_EQ(cp, c.bytes[0]) << c.what;
            }
            EXPECT_LE(width, avail) << c.what;
            EXPECT_GE(width, 1);
        }
    }
}

// A direct model of the rules, written apart from the code under test.
int32_t modelDecode(const uint8_t* p, int32_t avail, int32_t* cp) {
    *cp = p[0];
    // Counts the leading one bits of the first byte, which give the width: 0xE2 is 11100010, so k
    // becomes 3.
    int32_t k = 0;
    while (k < 8 && (p[0] & (0x80 >> k))) ++k;
    if (k == 0) return 1;
    // One leading bit is a stray continuation byte; seven or eight are 0xFE and 0xFF.
    if (k == 1 || k > 6) return 0;
    // The lead byte keeps its low 7 - k bits. For E2 82 AC the mask is 0x0F and the value grows
    // from 2 to 0x82 to 0x20AC.
    uint64_t value = p[0] & ((1u << (7 - k)) - 1);
    for (int32_t i = 1; i < k; ++i) {
        // The length test comes first, so that p[i] is not read past avail.
        if (i >= avail || (p[i] >> 6) != 2) return -i;
        value = value << 6 | (p[i] & 0x3F);
    }
    // Entry k is the largest value that fits in k - 1 bytes, so anything up to it is overlong: C1
    // BF yields 0x7F and returns -2. The two leading zeros only let k serve as the index.
    const uint64_t limit[] = {0, 0, 0x7F, 0x7FF, 0xFFFF, 0x1FFFFF, 0x3FFFFFF};
    if (value <= limit[k]) return -k;
    *cp = static_cast<int32_t>(value);
    return k;
}

// Half of the bytes are continuation bytes, since evenly spread bytes would seldom form long valid
// sequences. The fixed seed repeats the same inputs on each run.
TEST(Utf8, RandomAgainstModel) {
    std::mt19937 rng(20260101);
    // Byte values that exercise lead, continuation and ASCII classes.
    const uint8_t pool[] = {0x00, 0x41, 0x7F, 0x80, 0x81, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                            0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF7, 0xF8, 0xFB, 0xFC,
                            0xFD, 0xFE, 0xFF};
    for (int iter = 0; iter < 200000; ++iter) {
        uint8_t buf[6];
        for (uint8_t& b : buf)
            b = (rng() & 1) ? pool[rng() % sizeof pool] : static_cast<uint8_t>(0x80 | (rng() & 0x3F));
        // Bytes of buf past avail are filled too, so a decoder that used them would disagree with
        // the model.
        const int32_t avail = 1 + static_cast<int32_t>(rng() % 6);
        int32_t got = 0, want = 0;
        const int32_t r = utf8Decode(buf, avail, &got);
        const int32_t m = modelDecode(buf, avail, &want);
        std::vector<uint8_t> v(buf, buf + avail);
        ASSERT_EQ(r, m) << hex(v);
        ASSERT_EQ(got, want) << hex(v);
        ASSERT_EQ(utf8SequenceLength(buf, avail), m > 0 ? m : 1) << hex(v);
    }
}

// Every encodable value round-trips through the shortest form.
TEST(Utf8, ShortestFormsRoundTrip) {
    auto encode = [](uint32_t v, uint8_t* out) {
        int32_t k = v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4
                  : v < 0x4000000 ? 5 : 6;
        if (k == 1) { out[0] = static_cast<uint8_t>(v); return k; }
        // Writes from the last byte backwards, six bits at a time, which leaves in v just the bits
        // that belong in the lead byte.
        for (int32_t i = k - 1; i > 0; --i, v >>= 6) out[i] = static_cast<uint8_t>(0x80 | (v & 0x3F));
        // The shift moves k one bits to the top of the low byte: for k = 3, 0xFF00 >> 3 is 0x1FE0,
        // and the cast keeps 0xE0.
        out[0] = static_cast<uint8_t>((0xFF00 >> k) | v);
        return k;
    };
    std::mt19937 rng(7);
    for (int iter = 0; iter < 100000; ++iter) {
        // The first 0x800 rounds cover each one-byte and two-byte value. Later ones shift by a
        // random amount so that short widths also occur, and the last shift by 1 keeps v below
        // 2^31, the most that six bytes can hold.
        const uint32_t v = iter < 0x800 ? static_cast<uint32_t>(iter) : rng() >> (rng() % 32) >> 1;
        uint8_t buf[6];
        const int32_t k = encode(v, buf);
        int32_t cp = -1;
        ASSERT_EQ(utf8Decode(buf, k, &cp), k) << std::hex << v;
        ASSERT_EQ(static_cast<uint32_t>(cp), v);
    }
}

}  // namespace
