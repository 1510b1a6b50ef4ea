// ASCII upper- and lower-case mapping, out of place and in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "guarded.h"
#include "nemch.h"
#include "ref_casemap.h"

namespace {

using CopyFn = Status (*)(const uint8_t*, uint8_t*, int32_t);
using InPlaceFn = Status (*)(uint8_t*, int32_t);
using RefFn = void (*)(const uint8_t*, uint8_t*, int32_t);

// One direction of the mapping: both entry points under test and the reference loop that supplies
// the wanted bytes. Tests that loop over kMappings put the two directions through the same steps.
struct Mapping {
    const char* name;
    CopyFn copy;
    InPlaceFn inPlace;
    RefFn ref;
};
const Mapping kMappings[] = {
    {"lowercase", nemsLowercaseLatin_8u, nemsLowercaseLatin_8u_I, ref::lowercase},
    {"uppercase", nemsUppercaseLatin_8u, nemsUppercaseLatin_8u_I, ref::uppercase},
};

// Fills memory that a call must leave alone. It is not an ASCII letter, so it is also a value that
// neither mapping changes.
constexpr uint8_t kCanary = 0xA5;

// memcmp that accepts the null data() of an empty vector.
bool sameBytes(const void* a, const void* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }


TEST(CaseMap, ChecksPointersBeforeLengthAndWritesNothingOnFailure) {
    uint8_t src[4] = {'a', 'B', 'c', 'D'};
    uint8_t dst[4] = {kCanary, kCanary, kCanary, kCanary};
    for (const Mapping& m : kMappings) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.copy(nullptr, dst, 4), StatusNullPointer);
        EXPECT_EQ(m.copy(src, nullptr, 4), StatusNullPointer);
        // Pointer and length are both wrong here, so the status tells which of the two is checked
        // first.
        EXPECT_EQ(m.copy(nullptr, dst, -1), StatusNullPointer);
        EXPECT_EQ(m.copy(src, dst, -1), StatusBadLength);
        EXPECT_EQ(m.inPlace(nullptr, 4), StatusNullPointer);
        EXPECT_EQ(m.inPlace(nullptr, -1), StatusNullPointer);
        EXPECT_EQ(m.inPlace(src, -1), StatusBadLength);
        // Length 0 with valid pointers is a success, not a bad length, and the checks below
        // confirm that it writes nothing.
        EXPECT_EQ(m.copy(src, dst, 0), StatusOk);
        EXPECT_EQ(m.inPlace(src, 0), StatusOk);
        for (uint8_t b : dst) EXPECT_EQ(b, kCanary);
        // The source holds letters of both cases, so an unwanted in-place mapping in either
        // direction would change it.
        EXPECT_EQ(std::memcmp(src, "aBcD", 4), 0);
    }
}

TEST(CaseMap, MapsOnlyTheAsciiLetters) {
    const std::string text = "Hello, World!";
    std::string out(text.size(), '\0');
    const auto* in = reinterpret_cast<const uint8_t*>(text.data());
    auto* o = reinterpret_cast<uint8_t*>(out.data());
    ASSERT_EQ(nemsLowercaseLatin_8u(in, o, static_cast<int32_t>(text.size())), StatusOk);
    EXPECT_EQ(out, "hello, world!");
    ASSERT_EQ(nemsUppercaseLatin_8u(in, o, static_cast<int32_t>(text.size())), StatusOk);
    EXPECT_EQ(out, "HELLO, WORLD!");

    // Every byte value, in a run long enough for the vector path.
    uint8_t all[256], mapped[256];
    // The value equals its index, so the wanted result follows from i alone: 65 ('A') becomes 97
    // in lower case, while 91 ('[') stays 91.
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(nemsLowercaseLatin_8u(all, mapped, 256), StatusOk);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(mapped[i], (i >= 'A' && i <= 'Z') ? i + 32 : i) << "byte " << i;
    ASSERT_EQ(nemsUppercaseLatin_8u(all, mapped, 256), StatusOk);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(mapped[i], (i >= 'a' && i <= 'z') ? i - 32 : i) << "byte " << i;
}

// Favours the letters and their neighbours: a quarter of the bytes run from 'A' to '[', a quarter
// from '`' to '{', and the rest take any value. A range test that is off by one at those ends thus
// meets its bad byte often.
void fillRandom(std::mt19937& rng, uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t r = rng() % 4;
        p[i] = r == 0 ? static_cast<uint8_t>('A' + rng() % 27) :   // includes '['
               r == 1 ? static_cast<uint8_t>('`' + rng() % 28) :   // '`' to '{'
                        static_cast<uint8_t>(rng());
    }
}

// Out of place at every pair of alignments, in place at every alignment, with
// canaries on both sides of the written range.
TEST(CaseMap, MatchesByteLoopAtEveryAlignmentAndLength) {
    std::mt19937 rng(11);
    constexpr int32_t kMax = 300, kPad = 16;
    // With the largest offset and length the output ends at 16 + 15 + 300 = 331 of 348 bytes, so
    // at least 17 canaries remain behind it. In front there are at least 16.
    std::vector<uint8_t> srcBuf(kMax + 32), dstBuf(kMax + 2 * kPad + 16), want(kMax);
    for (const Mapping& m : kMappings) {
        SCOPED_TRACE(m.name);
        for (int32_t len = 0; len <= kMax; ++len) {
            // Sixteen consecutive start offsets cover each remainder modulo 16, wherever the
            // vector's own storage begins.
            for (int32_t alignSrc = 0; alignSrc < 16; ++alignSrc) {
                uint8_t* src = srcBuf.data() + alignSrc;
                fillRandom(rng, src, len);
                // Computed once per source and reused for the 16 destination offsets and both
                // in-place passes, which leave src itself unchanged.
                m.ref(src, want.data(), len);
                for (int32_t alignDst = 0; alignDst < 16; ++alignDst) {
                    std::fill(dstBuf.begin(), dstBuf.end(), kCanary);
                    uint8_t* dst = dstBuf.data() + kPad + alignDst;
                    ASSERT_EQ(m.copy(src, dst, len), StatusOk);
                    ASSERT_EQ(std::memcmp(dst, want.data(), len), 0)
                        << "len " << len << " alignments " << alignSrc << "/" << alignDst;
                    for (uint8_t* p = dstBuf.data(); p < dst; ++p) ASSERT_EQ(*p, kCanary);
                    for (uint8_t* p = dst + len; p < dstBuf.data() + dstBuf.size(); ++p)
                        ASSERT_EQ(*p, kCanary) << "len " << len;
                }
                // In place, and the out-of-place form given one buffer twice.
                for (int pass = 0; pass < 2; ++pass) {
                    // Earlier calls have written into this buffer, so the canaries are laid again
                    // before the source is copied in.
                    std::fill(dstBuf.begin(), dstBuf.end(), kCanary);
                    uint8_t* buf = dstBuf.data() + kPad + alignSrc;
                    std::memcpy(buf, src, len);
                    // Pass 0 takes the in-place entry point, pass 1 the copying one with source
                    // and destination equal. Both must give the same bytes as separate buffers.
                    ASSERT_EQ(pass == 0 ? m.inPlace(buf, len) : m.copy(buf, buf, len), StatusOk);
                    ASSERT_EQ(std::memcmp(buf, want.data(), len), 0) << "len " << len;
                    for (uint8_t* p = dstBuf.data(); p < buf; ++p) ASSERT_EQ(*p, kCanary);
                    for (uint8_t* p = buf + len; p < dstBuf.data() + dstBuf.size(); ++p)
                        ASSERT_EQ(*p, kCanary);
                }
            }
        }
    }
}

// Places source and destination against an inaccessible page on either side, in the four
// combinations, so that an access past that edge faults instead of going unnoticed.
TEST(CaseMap, TouchesNothingOutsideTheBuffers) {
    using testsupport::Flush;
    std::mt19937 rng(12);
    std::vector<int32_t> lengths;
    for (int32_t n = 0; n <= 300; ++n) lengths.push_back(n);
    // Lengths just around 4096, and one above a mebibyte that is no multiple of 16.
    for (int32_t n : {4095, 4096, 4097, (1 << 20) + 5}) lengths.push_back(n);
    const Flush flushes[] = {Flush::Before, Flush::After};
    for (const Mapping& m : kMappings) {
        SCOPED_TRACE(m.name);
        for (int32_t len : lengths) {
            std::vector<uint8_t> src(len), want(len);
            fillRandom(rng, src.data(), len);
            m.ref(src.data(), want.data(), len);
            for (Flush fs : flushes) {
                testsupport::GuardedCopy gs(src.data(), len, fs);
                for (Flush fd : flushes) {
                    testsupport::GuardedBuffer gd(len, fd);
                    ASSERT_EQ(m.copy(gs.data(), gd.data(), len), StatusOk);
                    // At length 0 the vectors may hand out a null data(), which memcmp must not be
                    // given; sameBytes returns before the call.
                    ASSERT_TRUE(sameBytes(gd.data(), want.data(), len)) << "len " << len;
                }
                // The in-place call overwrites its input, so it gets a guarded copy of its own and
                // leaves gs as it is.
                testsupport::GuardedCopy inPlace(src.data(), len, fs);
                ASSERT_EQ(m.inPlace(inPlace.mutableData(), len), StatusOk);
                ASSERT_TRUE(sameBytes(inPlace.data(), want.data(), len)) << "len " << len;
            }
        }
    }
}

}  // namespace
