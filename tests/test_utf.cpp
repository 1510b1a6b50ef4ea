// Lenient UTF-8 / UTF-16 conversion in both directions and byte orders.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "guarded.h"
#include "nemch.h"
#include "ref_utf.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::vector<uint16_t>;

// Both bytes of this value are equal, so it reads the same in either byte order and the canary
// check needs no big-endian variant.
constexpr uint16_t kUnitCanary = 0xA5A5;
constexpr uint8_t kByteCanary = 0xA5;

// memcmp that accepts the null data() of an empty vector.
bool sameBytes(const void* a, const void* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }


// Result of one call to the UTF-8 to UTF-16 converter. `consumed` is the source count as the call
// left it, and `units` holds just what was produced, still in the byte order that was asked for.
struct To16 {
    Status status;
    int32_t consumed;
    Units units;
};
// The counterpart for UTF-16 to UTF-8. `consumed` counts 16-bit units here, not bytes.
struct To8 {
    Status status;
    int32_t consumed;
    Bytes bytes;
};

// Converts with a buffer of `capacity` units followed by canaries, which must
// survive.
To16 convert8to16(const Bytes& in, int32_t capacity, bool bigEndian) {
    Units out(capacity + 8, kUnitCanary);
    // Both counts are in-out: they go in as input length and output capacity, and come back as
    // input consumed and output written.
    int32_t srcLen = static_cast<int32_t>(in.size()), dstLen = capacity;
    // An empty vector may return a null data(), which the converter reports as StatusNullPointer.
    // Pointing at a dummy keeps a zero-length input a valid call.
    const uint8_t dummy = 0;
    const Status s = nemsConvertUTF_8u16u(in.empty() ? &dummy : in.data(), &srcLen, out.data(),
                                          &dstLen, bigEndian);
    // The check starts at the count written, not at the capacity, so it also covers room that was
    // offered but left unused. With capacity 16 and 2 units written, units 2 to 23 must still hold
    // the canary.
    for (size_t i = dstLen; i < out.size(); ++i) EXPECT_EQ(out[i], kUnitCanary) << "unit " << i;
    out.resize(dstLen);
    return {s, srcLen, out};
}

// Same scheme as convert8to16 with the roles turned round. `in` must already be in the byte order
// that `bigEndian` names; nothing is swapped here.
To8 convert16to8(const Units& in, int32_t capacity, bool bigEndian) {
    Bytes out(capacity + 8, kByteCanary);
    int32_t srcLen = static_cast<int32_t>(in.size()), dstLen = capacity;
    const uint16_t dummy = 0;
    const Status s = nemsConvertUTF_16u8u(in.empty() ? &dummy : in.data(), &srcLen, out.data(),
                                          &dstLen, bigEndian);
    for (size_t i = dstLen; i < out.size(); ++i) EXPECT_EQ(out[i], kByteCanary) << "byte " << i;
    out.resize(dstLen);
    return {s, srcLen, out};
}

// Takes its argument by value, so the caller's expected units stay in host order and can be used
// again for the other byte order.
Units swapped(Units u) {
    for (auto& x : u) x = ref::swap16(x);
    return u;
}

TEST(Utf, ChecksPointersThenCountsAndWritesNothingOnFailure) {
    uint8_t bytes[4] = {'a', 'b', 'c', 'd'};
    uint16_t units[4] = {'a', 'b', 'c', 'd'};
    uint8_t byteOut[4] = {kByteCanary, kByteCanary, kByteCanary, kByteCanary};
    uint16_t unitOut[4] = {kUnitCanary, kUnitCanary, kUnitCanary, kUnitCanary};
    // The four flags choose which pointer is passed as null. The row with a null source and both
    // counts at -1 fixes the order of checks: it must report the pointer, not the length.
    const struct {
        int32_t srcLen, dstLen;
        bool nullSrc, nullSrcLen, nullDst, nullDstLen;
        Status want;
    } table[] = {
        {4, 4, true, false, false, false, StatusNullPointer},
        {4, 4, false, true, false, false, StatusNullPointer},
        {4, 4, false, false, true, false, StatusNullPointer},
        {4, 4, false, false, false, true, StatusNullPointer},
        {-1, -1, true, false, false, false, StatusNullPointer},
        {-1, 4, false, false, false, false, StatusBadLength},
        {4, -1, false, false, false, false, StatusBadLength},
        {INT32_MIN, INT32_MIN, false, false, false, false, StatusBadLength},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << "srcLen " << row.srcLen << " dstLen " << row.dstLen);
        // Fresh copies for each row, since the calls receive their addresses. Both conversions
        // share them, so the second call relies on the first having left them unchanged, which the
        // checks between the calls confirm.
        int32_t srcLen = row.srcLen, dstLen = row.dstLen;
        EXPECT_EQ(nemsConvertUTF_8u16u(row.nullSrc ? nullptr : bytes, row.nullSrcLen ? nullptr : &srcLen,
                                       row.nullDst ? nullptr : unitOut,
                                       row.nullDstLen ? nullptr : &dstLen, 0),
                  row.want);
        EXPECT_EQ(srcLen, row.srcLen);
        EXPECT_EQ(dstLen, row.dstLen);
        EXPECT_EQ(nemsConvertUTF_16u8u(row.nullSrc ? nullptr : units, row.nullSrcLen ? nullptr : &srcLen,
                                       row.nullDst ? nullptr : byteOut,
                                       row.nullDstLen ? nullptr : &dstLen, 1),
                  row.want);
        EXPECT_EQ(srcLen, row.srcLen);
        EXPECT_EQ(dstLen, row.dstLen);
    }
    // The output arrays are shared by the whole table, so one look at the end covers the failing
    // calls of every row in both directions.
    for (uint8_t b : byteOut) EXPECT_EQ(b, kByteCanary);
    for (uint16_t u : unitOut) EXPECT_EQ(u, kUnitCanary);
}

TEST(Utf, EmptyInputGivesZeroCounts) {
    const uint8_t b = 'x';
    const uint16_t u = 'x';
    uint16_t unitOut = kUnitCanary;
    uint8_t byteOut = kByteCanary;
    // The destination has room for one element, so a returned count of 0 shows that the converter
    // stored it and did not just leave the capacity in place.
    int32_t srcLen = 0, dstLen = 1;
    EXPECT_EQ(nemsConvertUTF_8u16u(&b, &srcLen, &unitOut, &dstLen, 0), StatusOk);
    EXPECT_EQ(srcLen, 0);
    EXPECT_EQ(dstLen, 0);
    // The first call has overwritten both counts, so they must be set again before the other
    // direction is tried.
    srcLen = 0;
    dstLen = 1;
    EXPECT_EQ(nemsConvertUTF_16u8u(&u, &srcLen, &byteOut, &dstLen, 0), StatusOk);
    EXPECT_EQ(srcLen, 0);
    EXPECT_EQ(dstLen, 0);
    EXPECT_EQ(unitOut, kUnitCanary);
    EXPECT_EQ(byteOut, kByteCanary);
}

TEST(Utf, Utf8ToUtf16KnownSequences) {
    // A four-byte example: F0 9F 98 80 decodes to 0x1F600; less 0x10000 that is 0xF600, whose
    // upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00. Values above 0x10FFFF
    // follow the same steps with the upper part cut to ten bits: F8 88 80 80 80 is 0x200000, less
    // 0x10000 is 0x1F0000, shifted by ten is 0x7C0, cut to 0x3C0, hence DBC0 DC00.
    const struct {
        Bytes in;
        Units want;  // host order
    } table[] = {
        {{0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, {0x0041, 0x00E9, 0x20AC}},
        {{0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
        {{0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},
        // Malformed: each offending lead byte stands for itself.
        {{0x80}, {0x0080}},
        {{0xC0, 0x80}, {0x00C0, 0x0080}},
        {{0xC1, 0xBF}, {0x00C1, 0x00BF}},
        {{0xE0, 0x9F, 0xBF}, {0x00E0, 0x009F, 0x00BF}},
        {{0xF0, 0x80, 0x80, 0x80}, {0x00F0, 0x0080, 0x0080, 0x0080}},
        // The largest value of three bytes in four is overlong too; one more
        // is the first four-byte character, and in three bytes it is valid.
        {{0xF0, 0x8F, 0xBF, 0xBF}, {0x00F0, 0x008F, 0x00BF, 0x00BF}},
        {{0xF0, 0x90, 0x80, 0x80}, {0xD800, 0xDC00}},
        {{0xEF, 0xBF, 0xBF}, {0xFFFF}},
        {{0xFF}, {0x00FF}},
        {{0xFE, 0x41}, {0x00FE, 0x0041}},
        {{0xE2, 0x82}, {0x00E2, 0x0082}},
        {{0xE2, 0x41, 0x82}, {0x00E2, 0x0041, 0x0082}},
        {{0xC3, 0xC3, 0xA9}, {0x00C3, 0x00E9}},
        // Accepted: encoded surrogates, values above 0x10FFFF, long forms.
        {{0xED, 0xA0, 0x80}, {0xD800}},
        {{0xF4, 0x90, 0x80, 0x80}, {0xD800, 0xDC00}},
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, {0xDBC0, 0xDC00}},
        {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, {0xDBBF, 0xDFFF}},
        {{0xF8, 0x87, 0xBF, 0xBF, 0xBF}, {0x00F8, 0x0087, 0x00BF, 0x00BF, 0x00BF}},
        {{0xFC, 0x83, 0xBF, 0xBF, 0xBF, 0xBF}, {0x00FC, 0x0083, 0x00BF, 0x00BF, 0x00BF, 0x00BF}},
    };
    for (const auto& row : table) {
        for (bool be : {false, true}) {
            SCOPED_TRACE(testing::Message() << "case " << (&row - table) << " bigEndian " << be);
            // Sixteen units are ample: the longest expected result in the table has six.
            const To16 r = convert8to16(row.in, 16, be);
            EXPECT_EQ(r.status, StatusOk);
            // Input is consumed to the end even when it finishes inside a sequence. E2 82 counts
            // as two bytes used and gives two units; it is not held back for a later call.
            EXPECT_EQ(r.consumed, static_cast<int32_t>(row.in.size()));
            EXPECT_EQ(r.units, be ? swapped(row.want) : row.want);
        }
    }
    // Big-endian units are the byte-swapped values: D8 3D DE 00 in memory.
    const To16 r = convert8to16({0xF0, 0x9F, 0x98, 0x80}, 2, true);
    // Must be an ASSERT, because the memcmp below reads four bytes from the vector and would run
    // past a shorter result.
    ASSERT_EQ(r.units.size(), 2u);
    // Comparing raw memory checks the byte order without going through ref::swap16, on which the
    // table's big-endian expectations depend.
    const Bytes memory = {0xD8, 0x3D, 0xDE, 0x00};
    EXPECT_EQ(std::memcmp(r.units.data(), memory.data(), 4), 0);
}

TEST(Utf, Utf16ToUtf8KnownSequences) {
    // A surrogate without its partner is encoded as an ordinary three-byte value: DC00 becomes ED
    // B0 80. In D800 D800 DC00 the first unit stands alone, since the unit after it is not a low
    // surrogate, and the second pairs with DC00 to give F0 90 80 80.
    const struct {
        Units in;  // host order
        Bytes want;
    } table[] = {
        {{0x0041, 0x00E9, 0x20AC}, {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}},
        {{0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}},
        {{0x007F, 0x0080, 0x07FF, 0x0800, 0xFFFF},
         {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}},
        {{0xDC00}, {0xED, 0xB0, 0x80}},
        {{0xD83D, 0x0041}, {0xED, 0xA0, 0xBD, 0x41}},
        {{0xD83D}, {0xED, 0xA0, 0xBD}},
        {{0xDE00, 0xD83D}, {0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD}},
        {{0xD800, 0xD800, 0xDC00}, {0xED, 0xA0, 0x80, 0xF0, 0x90, 0x80, 0x80}},
        {{0x0000}, {0x00}},
    };
    for (const auto& row : table) {
        for (bool be : {false, true}) {
            SCOPED_TRACE(testing::Message() << "case " << (&row - table) << " bigEndian " << be);
            // Here the input is swapped and the expected bytes stay as they are, because UTF-8 has
            // no byte order.
            const To8 r = convert16to8(be ? swapped(row.in) : row.in, 32, be);
            EXPECT_EQ(r.status, StatusOk);
            EXPECT_EQ(r.consumed, static_cast<int32_t>(row.in.size()));
            EXPECT_EQ(r.bytes, row.want);
        }
    }
}

TEST(Utf, StopsBeforeACharacterThatDoesNotFit) {
    // The character needs a surrogate pair and there is room for one unit. Half a pair is not
    // written, and the status is still StatusOk, so a caller learns that output ran short only by
    // comparing the consumed count with the input length.
    To16 a = convert8to16({0xF0, 0x9F, 0x98, 0x80}, 1, false);
    EXPECT_EQ(a.status, StatusOk);
    EXPECT_EQ(a.consumed, 0);
    EXPECT_TRUE(a.units.empty());
    // The call ends there even when later characters would fit.
    a = convert8to16({0xF0, 0x9F, 0x98, 0x80, 0x41}, 1, false);
    EXPECT_EQ(a.consumed, 0);
    EXPECT_TRUE(a.units.empty());
    a = convert8to16({0x41, 0x42}, 1, false);
    EXPECT_EQ(a.consumed, 1);
    EXPECT_EQ(a.units, Units{0x41});
    // A capacity of zero is a valid request that makes no progress, unlike a negative one, which
    // gives StatusBadLength.
    a = convert8to16({0x41, 0x42}, 0, false);
    EXPECT_EQ(a.consumed, 0);

    To8 b = convert16to8({0x20AC}, 2, false);
    EXPECT_EQ(b.status, StatusOk);
    EXPECT_EQ(b.consumed, 0);
    EXPECT_TRUE(b.bytes.empty());
    b = convert16to8({0xD83D, 0xDE00}, 3, false);
    EXPECT_EQ(b.consumed, 0);
    EXPECT_TRUE(b.bytes.empty());
    // 0x41 takes one of the two bytes and 0xE9 needs two, so the call stops with one byte free.
    // The final 0x42 would fit in it but is not reached.
    b = convert16to8({0x41, 0xE9, 0x42}, 2, false);
    EXPECT_EQ(b.consumed, 1);
    EXPECT_EQ(b.bytes, Bytes{0x41});
}

// Mixed text: ASCII runs long enough for the block paths, two-, three- and
// four-byte characters, and malformed pieces.
Bytes mixedUtf8() {
    // The last two bytes are the start of a three-byte sequence with its end cut off, so tests
    // using this text also cover a truncated tail.
    const std::string s =
        "Plain ASCII text that runs past sixteen bytes, "
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "                 // Russian
        "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C"                 // Chinese
        "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89 and \x80\xC0\xAF\xED\xA0\x80"   // emoji, malformed
        "\xF8\x88\x80\x80\x80 then more ASCII after all of that.\xE2\x82";
    return Bytes(s.begin(), s.end());
}

TEST(Utf, EveryOutputCapacityStopsAtACharacterBoundary) {
    const Bytes text = mixedUtf8();
    for (bool be : {false, true}) {
        // An unlimited run of the reference gives the full output size, which sets the range of
        // capacities to try. The units come back in the byte order requested, so they compare
        // directly with the converter's output.
        const ref::Utf16Result whole =
            ref::utf8ToUtf16(text.data(), static_cast<int32_t>(text.size()), 1 << 20, be);
        const int32_t need = static_cast<int32_t>(whole.units.size());
        // Runs from no room, through an exact fit, to two units to spare, so the limit falls at
        // every position inside the output, including the middle of each surrogate pair.
        for (int32_t cap = 0; cap <= need + 2; ++cap) {
            SCOPED_TRACE(testing::Message() << "capacity " << cap << " bigEndian " << be);
            const ref::Utf16Result want =
                ref::utf8ToUtf16(text.data(), static_cast<int32_t>(text.size()), cap, be);
            const To16 got = convert8to16(text, cap, be);
            ASSERT_EQ(got.consumed, want.consumed);
            ASSERT_EQ(got.units, want.units);
        }
        // And back: the units of the whole text at every byte capacity.
        const Units units = whole.units;
        const ref::Utf8Result back =
            ref::utf16ToUtf8(units.data(), static_cast<int32_t>(units.size()), 1 << 20, be);
        const int32_t needBytes = static_cast<int32_t>(back.bytes.size());
        for (int32_t cap = 0; cap <= needBytes + 2; ++cap) {
            SCOPED_TRACE(testing::Message() << "byte capacity " << cap << " bigEndian " << be);
            const ref::Utf8Result want =
                ref::utf16ToUtf8(units.data(), static_cast<int32_t>(units.size()), cap, be);
            const To8 got = convert16to8(units, cap, be);
            ASSERT_EQ(got.consumed, want.consumed);
            ASSERT_EQ(got.bytes, want.bytes);
        }
    }
}

TEST(Utf, ChunkedConversionEqualsOneCall) {
    // A fixed seed makes the chunk sizes repeat from run to run, so a failure can be reproduced.
    std::mt19937 rng(5);
    Bytes text;
    for (int i = 0; i < 20; ++i) {
        const Bytes m = mixedUtf8();
        text.insert(text.end(), m.begin(), m.end());
    }
    for (bool be : {false, true}) {
        const To16 whole = convert8to16(text, 1 << 16, be);
        Units pieced;
        size_t at = 0;
        while (at < text.size()) {
            // At least 2, because a character may need a surrogate pair. With a capacity of 1 the
            // loop would stop advancing at the first such character.
            const int32_t cap = 2 + static_cast<int32_t>(rng() % 40);
            // Each call gets all the remaining input and only the output is limited. Cutting the
            // input as well could split a character, whose bytes would then be converted as
            // malformed.
            const To16 part = convert8to16(Bytes(text.begin() + at, text.end()), cap, be);
            // Ends the test if a call makes no progress; otherwise the loop would run forever.
            ASSERT_GT(part.consumed, 0);
            pieced.insert(pieced.end(), part.units.begin(), part.units.end());
            at += part.consumed;
        }
        EXPECT_EQ(pieced, whole.units);

        Bytes back;
        at = 0;
        while (at < whole.units.size()) {
            // At least 4, the longest output of a single step, which a surrogate pair needs. This
            // serves the same purpose as the minimum of 2 above.
            const int32_t cap = 4 + static_cast<int32_t>(rng() % 40);
            const To8 part = convert16to8(Units(whole.units.begin() + at, whole.units.end()), cap, be);
            ASSERT_GT(part.consumed, 0);
            back.insert(back.end(), part.bytes.begin(), part.bytes.end());
            at += part.consumed;
        }
        // Compared with a single call and not with `text`, since malformed bytes do not come back
        // unchanged: a stray 80 becomes U+0080, which is then encoded as C2 80.
        EXPECT_EQ(back, convert16to8(whole.units, 1 << 16, be).bytes);
    }
}

// Bytes that favour UTF-8 structure: lead bytes of every length, continuation
// bytes, ASCII runs and the odd invalid byte.
uint8_t utf8ishByte(std::mt19937& rng) {
    // Out of eight draws on average, three give a continuation byte, one any byte from C0 up, one
    // any byte from E0 up, one any byte at all, and the remaining two ASCII. Bytes are drawn
    // independently, so complete sequences arise by chance among many broken ones.
    switch (rng() % 8) {
    case 0: case 1: case 2: return static_cast<uint8_t>(0x80 | (rng() & 0x3F));
    case 3: return static_cast<uint8_t>(0xC0 | (rng() & 0x3F));
    case 4: return static_cast<uint8_t>(0xE0 | (rng() & 0x1F));
    case 5: return static_cast<uint8_t>(rng());
    default: return static_cast<uint8_t>(rng() & 0x7F);
    }
}
uint16_t utf16ishUnit(std::mt19937& rng) {
    // Half the draws are ASCII, and high and low surrogates have one case each, so both lone
    // surrogates and proper pairs turn up.
    switch (rng() % 8) {
    case 0: return static_cast<uint16_t>(0xD800 | (rng() & 0x3FF));
    case 1: return static_cast<uint16_t>(0xDC00 | (rng() & 0x3FF));
    case 2: return static_cast<uint16_t>(rng());
    case 3: return static_cast<uint16_t>(rng() & 0x7FF);
    default: return static_cast<uint16_t>(rng() & 0x7F);
    }
}

// Text made of runs of characters of one encoded length, with the odd
// malformed or surprising sequence among them: exercises the paths that take
// several characters at once.
Bytes tokenText(std::mt19937& rng, size_t len) {
    Bytes out;
    uint32_t kind = 0;
    while (out.size() < len) {
        // The kind is kept from one character to the next and redrawn about once in six, which may
        // pick the same kind again. This is what produces the runs.
        if (rng() % 6 == 0) kind = rng() % 4;
        const uint32_t r = rng();
        // About one token in forty ignores the current kind and takes one of the six irregular
        // cases, 4 to 9. `kind` itself is untouched, so the run carries on afterwards.
        switch (rng() % 40 == 0 ? 4 + rng() % 6 : kind) {
        case 0: out.push_back(static_cast<uint8_t>(r & 0x7F)); break;
        case 1: {
            // Gives 0x80 to 0x7FF, exactly the values whose shortest form is two bytes.
            const uint32_t cp = 0x80 + r % 0x780;
            out.push_back(static_cast<uint8_t>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
            break;
        }
        case 2: {
            // Gives 0x800 to 0xFFFF. Surrogate values are not left out, so some of these are
            // encoded surrogates, which the converter accepts.
            const uint32_t cp = 0x800 + r % 0xF800;
            out.push_back(static_cast<uint8_t>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
            break;
        }
        case 3: {
            // Gives 0x10000 to 0x10FFFF, the range that needs a surrogate pair in UTF-16.
            const uint32_t cp = 0x10000 + r % 0x100000;
            out.push_back(static_cast<uint8_t>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
            break;
        }
        // Overlong two-byte form: lead C0 or C1, whose value would fit in one byte.
        case 4: out.insert(out.end(), {static_cast<uint8_t>(0xC0 | (r & 1)), 0xAF}); break;
        // Overlong three-byte form: after E0, a second byte of 80 to 9F leaves a value below
        // 0x800.
        case 5: out.insert(out.end(), {0xE0, static_cast<uint8_t>(0x80 | (r & 0x1F)), 0xBF}); break;
        // An encoded surrogate: ED followed by A0 to BF decodes to a value between D800 and DFFF.
        case 6: out.insert(out.end(), {0xED, static_cast<uint8_t>(0xA0 | (r & 0x1F)), 0x80}); break;
        case 7: out.push_back(static_cast<uint8_t>(0x80 | (r & 0x3F))); break;
        // A lone lead byte from C2 to EF. What follows is usually the start of another character,
        // so the sequence breaks off at once.
        case 8: out.push_back(static_cast<uint8_t>(0xC2 + r % 0x2E)); break;
        default: out.insert(out.end(), {0xE4, static_cast<uint8_t>(0x80 | (r & 0x3F))}); break;
        }
    }
    // The last token may have overshot `len`. Cutting it back can leave an incomplete sequence at
    // the very end, right where the input buffer stops.
    out.resize(len);
    return out;
}

// UTF-16 counterpart of tokenText, with the same runs and the same one-in-forty exceptions: a lone
// high surrogate, a lone low one, or any unit.
Units tokenUnits(std::mt19937& rng, size_t len) {
    Units out;
    uint32_t kind = 0;
    while (out.size() < len) {
        if (rng() % 6 == 0) kind = rng() % 4;
        const uint32_t r = rng();
        switch (rng() % 40 == 0 ? 4 + rng() % 3 : kind) {
        case 0: out.push_back(static_cast<uint16_t>(r & 0x7F)); break;
        case 1: out.push_back(static_cast<uint16_t>(0x80 + r % 0x780)); break;
        case 2: out.push_back(static_cast<uint16_t>(0x800 + r % 0xF800)); break;  // surrogates too
        case 3:
            out.push_back(static_cast<uint16_t>(0xD800 | (r & 0x3FF)));
            // Takes bits 10 to 19 of the draw, so the low surrogate varies independently of the
            // high one, which used bits 0 to 9.
            out.push_back(static_cast<uint16_t>(0xDC00 | ((r >> 10) & 0x3FF)));
            break;
        case 4: out.push_back(static_cast<uint16_t>(0xD800 | (r & 0x3FF))); break;
        case 5: out.push_back(static_cast<uint16_t>(0xDC00 | (r & 0x3FF))); break;
        default: out.push_back(static_cast<uint16_t>(r)); break;
        }
    }
    // May cut a pair in two and leave a high surrogate as the last unit.
    out.resize(len);
    return out;
}

// Random input of lengths 0 to 300 and large, flush against an inaccessible
// page on either side, converted into an output that ends at one, with a
// random capacity.
TEST(Utf, RandomInputMatchesReferenceWithGuardedBuffers) {
    using testsupport::Flush;
    std::mt19937 rng(31);
    std::vector<int32_t> lengths;
    for (int32_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (int32_t n : {4096, 65537, 1 << 20}) lengths.push_back(n);
    for (int32_t len : lengths) {
        // The three bits of `rep` select byte order, text generator and which side of the input is
        // guarded, so eight repeats cover every combination for each length.
        for (int rep = 0; rep < 8; ++rep) {
            const bool be = rep & 1;
            const Flush flushIn = (rep & 4) ? Flush::After : Flush::Before;
            const bool asciiHeavy = rng() & 1;
            const bool tokens = (rep & 2) != 0;
            Bytes in(len);
            for (auto& b : in) b = asciiHeavy && rng() % 8 ? static_cast<uint8_t>(rng() & 0x7F) : utf8ishByte(rng);
            if (tokens) in = tokenText(rng, len);
            // Three times in four the capacity is ample, since a byte yields at most one unit.
            // Otherwise it is drawn from 0 to len + 1, so that many calls have to stop early.
            const int32_t cap = rng() % 4 ? 2 * len + 2 : static_cast<int32_t>(rng() % (len + 2));
            {
                const ref::Utf16Result want = ref::utf8ToUtf16(in.data(), len, cap, be);
                testsupport::GuardedCopy src(in.data(), len, flushIn);
                // Sized to exactly `cap` units and placed against the guard page, so a write
                // beyond the capacity faults at once instead of going unnoticed.
                testsupport::GuardedBuffer dst(static_cast<size_t>(cap) * 2, Flush::After);
                int32_t srcLen = len, dstLen = cap;
                ASSERT_EQ(nemsConvertUTF_8u16u(src.data(), &srcLen,
                                               reinterpret_cast<uint16_t*>(dst.data()), &dstLen, be),
                          StatusOk);
                ASSERT_EQ(srcLen, want.consumed) << "len " << len << " cap " << cap;
                ASSERT_EQ(dstLen, static_cast<int32_t>(want.units.size()));
                // The lengths were asserted equal just above, so the comparison stays within what
                // was written. Nothing written means a length of zero, which sameBytes accepts
                // even with a null pointer.
                ASSERT_TRUE(sameBytes(dst.data(), want.units.data(), want.units.size() * 2));
            }
            Units units(len);
            for (auto& u : units) u = asciiHeavy && rng() % 8 ? static_cast<uint16_t>(rng() & 0x7F) : utf16ishUnit(rng);
            if (tokens) units = tokenUnits(rng, len);
            // A single unit takes at most three bytes and a pair takes four, so 3 * len + 2 holds
            // any result. One time in four a smaller random capacity is used instead.
            const int32_t byteCap = rng() % 4 ? 3 * len + 2 : static_cast<int32_t>(rng() % (3 * len + 2));
            {
                const ref::Utf8Result want = ref::utf16ToUtf8(units.data(), len, byteCap, be);
                testsupport::GuardedCopy src(units.data(), static_cast<size_t>(len) * 2, flushIn);
                testsupport::GuardedBuffer dst(byteCap, Flush::After);
                int32_t srcLen = len, dstLen = byteCap;
                ASSERT_EQ(nemsConvertUTF_16u8u(reinterpret_cast<const uint16_t*>(src.data()), &srcLen,
                                               dst.data(), &dstLen, be),
                          StatusOk);
                ASSERT_EQ(srcLen, want.consumed) << "len " << len << " cap " << byteCap;
                ASSERT_EQ(dstLen, static_cast<int32_t>(want.bytes.size()));
                ASSERT_TRUE(sameBytes(dst.data(), want.bytes.data(), want.bytes.size()));
            }
        }
    }
}

// The overlong four-byte form of U+FFFF (F0 8F BF BF) among ASCII, two- and
// three-byte text at every offset and in every byte order: four lenient
// units, wherever the wide steps meet it, never a character.
TEST(Utf, OverlongFourByteFormOfFfffIsFourUnitsAnywhere) {
    // The payload bits are 0, 0F, 3F and 3F, which combine to 0xFFFF. That fits in three bytes, so
    // the four-byte form is one below the smallest value allowed to it.
    const Bytes overlong = {0xF0, 0x8F, 0xBF, 0xBF};
    const Bytes fillers[] = {{'a'}, {0xD0, 0x96}, {0xE4, 0xB8, 0xAD}};
    for (const Bytes& filler : fillers)
        for (size_t before = 0; before <= 24; ++before)
            for (size_t after : {size_t{0}, size_t{1}, size_t{5}, size_t{20}})
                for (bool be : {false, true}) {
                    Bytes in;
                    Units want;
                    // Appends `n` filler characters to the input and their units to the
                    // expectation together, which keeps the two in step. Counts are in characters:
                    // 24 of the three-byte filler put the overlong form at byte 72.
                    auto fill = [&](size_t n) {
                        for (size_t i = 0; i < n; ++i) {
                            in.insert(in.end(), filler.begin(), filler.end());
                            want.push_back(filler.size() == 1 ? 0x61 : filler.size() == 2 ? 0x0416 : 0x4E2D);
                        }
                    };
                    fill(before);
                    in.insert(in.end(), overlong.begin(), overlong.end());
                    want.insert(want.end(), {0x00F0, 0x008F, 0x00BF, 0x00BF});
                    fill(after);
                    // The input's byte count is enough capacity, because no byte yields more than
                    // one unit.
                    const To16 r = convert8to16(in, static_cast<int32_t>(in.size()), be);
                    ASSERT_EQ(r.consumed, static_cast<int32_t>(in.size()));
                    ASSERT_EQ(r.units, be ? swapped(want) : want)
                        << "filler " << filler.size() << " before " << before << " after " << after;
                }
}

// Valid text goes to UTF-16 and back unchanged.
void expectRoundTrip(const Bytes& text) {
    // A failed ASSERT returns from this helper only, so the calling test goes on with its next
    // text.
    for (bool be : {false, true}) {
        const To16 units = convert8to16(text, static_cast<int32_t>(text.size()), be);
        ASSERT_EQ(units.consumed, static_cast<int32_t>(text.size()));
        const ref::Utf16Result want =
            ref::utf8ToUtf16(text.data(), static_cast<int32_t>(text.size()), 1 << 30, be);
        ASSERT_EQ(units.units, want.units);
        // The capacity is exactly the original size. If any character came back longer than it
        // was, the call would stop early and the consumed count would show it.
        const To8 back = convert16to8(units.units, static_cast<int32_t>(text.size()), be);
        ASSERT_EQ(back.consumed, static_cast<int32_t>(units.units.size()));
        ASSERT_EQ(back.bytes, text);
    }
}

TEST(Utf, RoundTripsRandomCodePoints) {
    std::mt19937 rng(8);
    for (int rep = 0; rep < 200; ++rep) {
        Units units;
        const int n = static_cast<int>(rng() % 300);
        for (int i = 0; i < n; ++i) {
            // Picking the upper bound first favours short encodings; drawing from the full range
            // alone would almost always give four-byte characters.
            const uint32_t range[] = {0x80, 0x800, 0x10000, 0x110000};
            uint32_t cp = rng() % range[rng() % 4];
            // Moves surrogate values down to D000 to D7FF, for example D83D to D03D, so the units
            // contain no lone surrogates and the text stays valid UTF-8.
            if (cp >= 0xD800 && cp <= 0xDFFF) cp -= 0x800;
            if (cp >= 0x10000) {
                // Splits the code point by hand: 0x1F600 less 0x10000 is 0xF600, giving D800 +
                // 0x3D and DC00 + 0x200.
                units.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                units.push_back(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                units.push_back(static_cast<uint16_t>(cp));
            }
        }
        const ref::Utf8Result text =
            ref::utf16ToUtf8(units.data(), static_cast<int32_t>(units.size()), 1 << 30, false);
        // The capacity is exactly the number of units expected, so this also checks that a result
        // which just fits is completed.
        const To16 got = convert8to16(text.bytes, static_cast<int32_t>(units.size()), false);
        ASSERT_EQ(got.units, units);
        expectRoundTrip(text.bytes);
    }
}

// Returns the start of a sample file, or an empty string when it cannot be opened; the caller
// takes empty to mean absent.
std::string readHaystack(const char* name) {
    std::string path = __FILE__;
    // The location is derived from this source file's own path as the compiler recorded it, so a
    // relative path there depends on the working directory at run time.
    path = path.substr(0, path.find_last_of("/\\")) + "/../../shared/bench-data/haystacks/opensubtitles/" + name;
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        // Reading stops once 4 MiB have been gathered. The size is tested before a block is
        // appended, so the text can exceed that by less than one 64 KiB block.
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (4u << 20)) text.append(buf, n);
        std::fclose(f);
    }
    // Whole characters only.
    while (!text.empty() && (static_cast<uint8_t>(text.back()) & 0xC0) == 0x80) text.pop_back();
    // After the trailing continuation bytes are gone, their lead byte goes too. The last
    // multi-byte character is dropped even if it was complete: 61 E4 B8 AD is cut to 61. Text
    // ending in ASCII is left as it is.
    if (!text.empty() && static_cast<uint8_t>(text.back()) >= 0xC0) text.pop_back();
    return text;
}

TEST(Utf, RoundTripsNaturalText) {
    const std::string samples[] = {
        "The quick brown fox jumps over the lazy dog.",
        "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91 "
        "\xD1\x8D\xD1\x82\xD0\xB8\xD1\x85 \xD0\xBC\xD1\x8F\xD0\xB3\xD0\xBA\xD0\xB8\xD1\x85 "
        "\xD1\x84\xD1\x80\xD0\xB0\xD0\xBD\xD1\x86\xD1\x83\xD0\xB7\xD1\x81\xD0\xBA\xD0\xB8\xD1\x85 "
        "\xD0\xB1\xD1\x83\xD0\xBB\xD0\xBE\xD0\xBA.",
        "\xE6\x88\x91\xE8\x83\xBD\xE5\x90\x9E\xE4\xB8\x8B\xE7\x8E\xBB\xE7\x92\x83\xE8\x80\x8C"
        "\xE4\xB8\x8D\xE4\xBC\xA4\xE8\xBA\xAB\xE4\xBD\x93\xE3\x80\x82",
    };
    for (const std::string& s : samples) expectRoundTrip(Bytes(s.begin(), s.end()));
    int found = 0;
    for (const char* name : {"en-sampled.txt", "ru-sampled.txt", "zh-sampled.txt"}) {
        SCOPED_TRACE(name);
        const std::string text = readHaystack(name);
        // A missing file is passed over. The built-in samples have already run by then, and the
        // test is marked as skipped only if none of the files was found.
        if (text.empty()) continue;
        ++found;
        expectRoundTrip(Bytes(text.begin(), text.end()));
    }
    if (found == 0) GTEST_SKIP() << "benchmark haystacks not found";
}

}  // namespace
