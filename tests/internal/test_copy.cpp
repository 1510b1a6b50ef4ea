// Block copy and move: exact bytes for every alignment and length, nothing
// read or written outside the ranges, overlapping moves, the streaming path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "frame/cache_info.h"
#include "frame/copy.h"
#include "guarded.h"

namespace {

using testsupport::Flush;
using testsupport::GuardedBuffer;
using CopyFn = Status (*)(const uint8_t*, uint8_t*, int32_t);

constexpr size_t kMiB = size_t{1} << 20;

void fillPattern(uint8_t* p, size_t n, uint32_t seed) {
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        p[i] = static_cast<uint8_t>(x >> 24);
    }
}

// A zeroed byte area whose base is aligned to `alignment`.
class AlignedArea {
public:
    AlignedArea(size_t size, size_t alignment) : storage_(size + alignment, 0) {
        const auto raw = reinterpret_cast<uintptr_t>(storage_.data());
        base_ = storage_.data() + ((alignment - raw % alignment) % alignment);
    }
    uint8_t* base() { return base_; }

private:
    std::vector<uint8_t> storage_;
    uint8_t* base_;
};

constexpr uint8_t kCanary = 0xA5;
constexpr size_t kMargin = 64;

// Copies len pattern bytes from offset srcOff to offset dstOff (both relative
// to 4096-aligned areas, after a margin) and checks the copy and the canary
// bytes around the destination.
void expectExactCopy(CopyFn fn, size_t srcOff, size_t dstOff, size_t len) {
    // Page-aligned bases for long copies, where the 4 KiB offsets matter.
    const size_t alignment = len >= 4096 ? 4096 : 64;
    AlignedArea src(len + srcOff + 2 * kMargin, alignment), dst(len + dstOff + 2 * kMargin, alignment);
    uint8_t* s = src.base() + kMargin + srcOff;
    uint8_t* d = dst.base() + kMargin + dstOff;
    fillPattern(s, len, static_cast<uint32_t>(len * 31 + srcOff));
    std::memset(d - kMargin, kCanary, len + 2 * kMargin);
    ASSERT_EQ(fn(s, d, static_cast<int32_t>(len)), len ? StatusOk : StatusBadSize);
    ASSERT_EQ(std::memcmp(s, d, len), 0) << "len " << len << " src+" << srcOff << " dst+" << dstOff;
    for (size_t i = 0; i < kMargin; ++i) {
        ASSERT_EQ(d[-1 - static_cast<ptrdiff_t>(i)], kCanary) << "written before dst, len " << len;
        ASSERT_EQ(d[len + i], kCanary) << "written after dst, len " << len;
    }
}

struct Routine {
    const char* name;
    CopyFn fn;
};
const Routine kRoutines[] = {{"copyBytes", nemch::copyBytes}, {"moveBytes", nemch::moveBytes}};

TEST(BlockCopy, StatusesAndNothingWritten) {
    uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Routine& r : kRoutines) {
        SCOPED_TRACE(r.name);
        uint8_t dst[8] = {};
        EXPECT_EQ(r.fn(nullptr, dst, 4), StatusNullPointer);
        EXPECT_EQ(r.fn(src, nullptr, 4), StatusNullPointer);
        EXPECT_EQ(r.fn(nullptr, nullptr, -1), StatusNullPointer);  // pointers before lengths
        EXPECT_EQ(r.fn(src, dst, 0), StatusBadSize);
        EXPECT_EQ(r.fn(src, dst, -1), StatusBadSize);
        EXPECT_EQ(r.fn(src, dst, INT32_MIN), StatusBadSize);
        for (uint8_t b : dst) EXPECT_EQ(b, 0);
        EXPECT_EQ(r.fn(src, dst, 8), StatusOk);
        EXPECT_EQ(std::memcmp(src, dst, 8), 0);
    }
}

// Every alignment class of source and destination with every length that the
// short pieces, the alignment steps and the first blocks distinguish.
TEST(BlockCopy, EveryAlignmentAndShortLength) {
    for (const Routine& r : kRoutines) {
        SCOPED_TRACE(r.name);
        for (size_t so = 0; so < 16; ++so)
            for (size_t dO = 0; dO < 16; ++dO)
                for (size_t len = 0; len <= 300; ++len) expectExactCopy(r.fn, so, dO, len);
    }
}

TEST(BlockCopy, LargeLengths) {
    const size_t lengths[] = {1000, 4095, 4096 + 7, 65536 + 3, kMiB - 1, kMiB, kMiB + 17, 2 * kMiB + 9};
    const size_t offsets[][2] = {{0, 0}, {1, 0}, {0, 1}, {4, 0}, {8, 0}, {12, 0}, {3, 5}, {15, 15}, {7, 9}, {4, 12}};
    for (const Routine& r : kRoutines) {
        SCOPED_TRACE(r.name);
        for (size_t len : lengths)
            for (const auto& o : offsets) expectExactCopy(r.fn, o[0], o[1], len);
    }
}

// The source and the destination flush against inaccessible pages on either
// side: any access outside the ranges faults.
TEST(BlockCopy, RangesFlushAgainstGuardPages) {
    std::vector<size_t> lengths;
    for (size_t n = 1; n <= 300; ++n) lengths.push_back(n);
    for (size_t n : {1023u, 1024u, 4099u, 70001u}) lengths.push_back(n);
    const Flush sides[] = {Flush::Before, Flush::After};
    for (const Routine& r : kRoutines) {
        SCOPED_TRACE(r.name);
        for (size_t n : lengths)
            for (Flush sf : sides)
                for (Flush df : sides) {
                    GuardedBuffer src(n, sf), dst(n, df);
                    fillPattern(src.data(), n, static_cast<uint32_t>(n));
                    ASSERT_EQ(r.fn(src.data(), dst.data(), static_cast<int32_t>(n)), StatusOk);
                    ASSERT_EQ(std::memcmp(src.data(), dst.data(), n), 0) << "len " << n;
                }
    }
}

// Ranges that end where their heap blocks end, at every source offset. A
// guard page only catches an access that crosses into it, while an aligned
// 16-byte load past the end stays inside the last byte's page; the address
// sanitizer build flags any byte read past the block.
TEST(BlockCopy, RangesEndingAtTheirHeapBlocks) {
    for (const Routine& r : kRoutines) {
        SCOPED_TRACE(r.name);
        for (size_t off = 0; off < 16; ++off)
            for (size_t len = 1; len <= 400; ++len) {
                std::vector<uint8_t> src(off + len), dst(len);
                fillPattern(src.data(), off + len, static_cast<uint32_t>(len));
                ASSERT_EQ(r.fn(src.data() + off, dst.data(), static_cast<int32_t>(len)), StatusOk);
                ASSERT_EQ(std::memcmp(src.data() + off, dst.data(), len), 0) << "len " << len << " src+" << off;
            }
    }
}

// Aligned ranges whose addresses differ by 64 modulo 4096 go forwards one way
// and backwards the other; -4032 is the far side of the forward window.
TEST(BlockCopy, AlignedRangesNearAliasing) {
    const size_t len = 2 * kMiB;
    const size_t pairs[][2] = {{64, 0}, {0, 64}, {0, 4032}, {160, 0}, {176, 0}, {0, 0}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(testing::Message() << "src+" << p[0] << " dst+" << p[1]);
        expectExactCopy(nemch::copyBytes, p[0], p[1], len);
        expectExactCopy(nemch::copyBytes, p[0], p[1], len - 33);
    }
}

// ---- Overlapping moves -------------------------------------------------------

// Moves len bytes inside one area from offset at to at + delta and compares
// with a copy through a temporary buffer.
void expectExactMove(size_t at, ptrdiff_t delta, size_t len) {
    const size_t span = len + static_cast<size_t>(delta < 0 ? -delta : delta);
    AlignedArea area(span + at + 2 * kMargin, 64);
    uint8_t* region = area.base() + kMargin + at;
    fillPattern(region - kMargin, span + 2 * kMargin, static_cast<uint32_t>(len + at));
    uint8_t* s = delta < 0 ? region - delta : region;
    uint8_t* d = s + delta;
    std::vector<uint8_t> expected(region - kMargin, region + span + kMargin);
    std::vector<uint8_t> tmp(s, s + len);
    if (len) std::memcpy(expected.data() + kMargin + (d - region), tmp.data(), len);
    ASSERT_EQ(nemch::moveBytes(s, d, static_cast<int32_t>(len)), len ? StatusOk : StatusBadSize);
    ASSERT_EQ(std::memcmp(region - kMargin, expected.data(), expected.size()), 0)
        << "len " << len << " at+" << at << " delta " << delta;
}

TEST(BlockMove, OverlapsInBothDirections) {
    for (size_t at = 0; at < 16; ++at)
        for (ptrdiff_t delta = -40; delta <= 40; ++delta)
            for (size_t len = 0; len <= 300; ++len) expectExactMove(at, delta, len);
}

TEST(BlockMove, LongOverlaps) {
    expectExactMove(0, 1, 1000);
    expectExactMove(0, -1, 1000);
    for (ptrdiff_t delta : {1, 3, 4, 8, 12, 16, 32, 63, 64, 4096})
        for (size_t at : {0u, 5u, 8u})
            for (size_t len : {100000u, 65536u + 31u}) {
                expectExactMove(at, delta, len);
                expectExactMove(at, -delta, len);
            }
}

TEST(BlockMove, SameAddressChangesNothing) {
    for (size_t len : {1u, 63u, 64u, 1000u}) {
        std::vector<uint8_t> buf(len);
        fillPattern(buf.data(), len, 7);
        const std::vector<uint8_t> before = buf;
        EXPECT_EQ(nemch::moveBytes(buf.data(), buf.data(), static_cast<int32_t>(len)), StatusOk);
        EXPECT_EQ(buf, before);
    }
}

// An overlapping move whose outer ends touch guard pages.
TEST(BlockMove, OverlapsFlushAgainstGuardPages) {
    for (size_t len : {1u, 15u, 64u, 65u, 200u, 5003u})
        for (size_t delta : {1u, 9u, 16u, 40u})
            for (Flush f : {Flush::Before, Flush::After}) {
                GuardedBuffer buf(len + delta, f);
                fillPattern(buf.data(), len + delta, static_cast<uint32_t>(len));
                std::vector<uint8_t> up(buf.data(), buf.data() + len + delta);
                std::memmove(up.data() + delta, up.data(), len);
                ASSERT_EQ(nemch::moveBytes(buf.data(), buf.data() + delta, static_cast<int32_t>(len)), StatusOk);
                ASSERT_EQ(std::memcmp(buf.data(), up.data(), up.size()), 0) << "up, len " << len;

                fillPattern(buf.data(), len + delta, static_cast<uint32_t>(len));
                std::vector<uint8_t> down(buf.data(), buf.data() + len + delta);
                std::memmove(down.data(), down.data() + delta, len);
                ASSERT_EQ(nemch::moveBytes(buf.data() + delta, buf.data(), static_cast<int32_t>(len)), StatusOk);
                ASSERT_EQ(std::memcmp(buf.data(), down.data(), down.size()), 0) << "down, len " << len;
            }
}

// ---- Streaming ------------------------------------------------------------------

// The copy kernel with a given streaming threshold, so the non-temporal path
// runs on every machine.
Status copyWithThreshold(const uint8_t* s, uint8_t* d, int32_t len, int64_t threshold) {
    nemch::detail::copyBytesKernel(s, d, len, threshold);
    return StatusOk;
}

TEST(BlockCopyStreaming, ExactBytesAtOddAlignments) {
    const size_t lengths[] = {kMiB, kMiB + 17, 3 * kMiB + 5, 5 * 262144 + 15, 2 * kMiB + 4};
    const size_t offsets[][2] = {{0, 0}, {3, 0}, {5, 7}, {4, 0}, {8, 0}, {12, 0}, {1, 9}, {0, 5}, {3, 3}};
    for (int64_t threshold : {int64_t{0}, int64_t(kMiB), int64_t(262144), int64_t(64) * int64_t(kMiB)}) {
        SCOPED_TRACE(testing::Message() << "threshold " << threshold);
        for (size_t len : lengths)
            for (const auto& o : offsets) {
                AlignedArea src(len + 64, 4096), dst(len + 64 + 2 * kMargin, 4096);
                uint8_t* s = src.base() + o[0];
                uint8_t* d = dst.base() + kMargin + o[1];
                fillPattern(s, len, static_cast<uint32_t>(len + o[0]));
                std::memset(d - kMargin, kCanary, len + 2 * kMargin);
                nemch::detail::copyBytesKernel(s, d, static_cast<int32_t>(len), threshold);
                ASSERT_EQ(std::memcmp(s, d, len), 0) << "len " << len << " src+" << o[0] << " dst+" << o[1];
                for (size_t i = 0; i < kMargin; ++i) {
                    ASSERT_EQ(d[-1 - static_cast<ptrdiff_t>(i)], kCanary);
                    ASSERT_EQ(d[len + i], kCanary);
                }
            }
    }
}

TEST(BlockCopyStreaming, RangesFlushAgainstGuardPages) {
    // The flush-after placement puts the start at offset (-len) mod 16.
    for (size_t len : {kMiB, kMiB + 17, 3 * kMiB + 5, 2 * kMiB + 4, kMiB + 8})
        for (Flush sf : {Flush::Before, Flush::After})
            for (Flush df : {Flush::Before, Flush::After}) {
                GuardedBuffer src(len, sf), dst(len, df);
                fillPattern(src.data(), len, static_cast<uint32_t>(len));
                ASSERT_EQ(copyWithThreshold(src.data(), dst.data(), static_cast<int32_t>(len), int64_t(kMiB)),
                          StatusOk);
                ASSERT_EQ(std::memcmp(src.data(), dst.data(), len), 0) << "len " << len;
            }
}

// The tail of a streaming copy: whole 16-byte units are streamed from the
// destination's first boundary on, and the last bytes go with an ordinary
// store. Sources ending at a guard page, with lengths past 1 MiB that leave
// every kind of partial unit, line and block, and destinations at every
// kind of 16-byte offset (which shifts where the units end).
TEST(BlockCopyStreaming, TailOfSourceEndingAtGuardPage) {
    const size_t rests[] = {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 1000, 4095, 262143};
    for (size_t rest : rests)
        for (size_t dstOff : {0u, 1u, 8u, 15u}) {
            const size_t len = kMiB + rest;
            GuardedBuffer src(len, Flush::After);
            fillPattern(src.data(), len, static_cast<uint32_t>(rest));
            AlignedArea dst(len + 16 + 2 * kMargin, 4096);
            uint8_t* d = dst.base() + kMargin + dstOff;
            std::memset(d - kMargin, kCanary, len + 2 * kMargin);
            nemch::detail::copyBytesKernel(src.data(), d, static_cast<int32_t>(len), int64_t(kMiB));
            ASSERT_EQ(std::memcmp(src.data(), d, len), 0) << "rest " << rest << " dst+" << dstOff;
            for (size_t i = 0; i < kMargin; ++i) {
                ASSERT_EQ(d[-1 - static_cast<ptrdiff_t>(i)], kCanary) << "rest " << rest << " dst+" << dstOff;
                ASSERT_EQ(d[len + i], kCanary) << "rest " << rest << " dst+" << dstOff;
            }
        }
}

// ---- Cache sizes from CPUID ------------------------------------------------------

TEST(StreamingThreshold, FromLeaf2Descriptors) {
    using nemch::detail::cacheThresholdFromLeaf2;
    struct Case {
        uint32_t eax, ebx, ecx, edx;
        int64_t expected;
    };
    const Case cases[] = {
        {0x00000001, 0, 0, 0, 0},                                    // no descriptors
        {0x00000001, 0x0000004D, 0, 0, 8 * int64_t(kMiB)},           // 16 MiB cache
        {0x00000002, 0x0000004D, 0, 0, 0},                           // not one iteration
        {0x00000001, 0x8000004D, 0, 0, 0},                           // bit 31: register holds none
        {0x4D000001, 0, 0, 0, 8 * int64_t(kMiB)},                    // descriptor in eax
        {0x804D0001, 0, 0, 0, 0},                                    // eax with bit 31 set
        {0x00000101, 0, 0, 0, 0},                                    // 01 in eax's second byte is no cache
        {0x00000001, 0, 0, 0x00EC0022, 12 * int64_t(kMiB)},          // the larger cache wins
        {0x00000001, 0x22000000, 0, 0, 256 * 1024},                  // 512 KiB
        {0x00000001, 0, 0x00004800, 0, 3 * int64_t(kMiB) / 2},       // 3 MiB
        {0x00000001, 0, 0x000000EB, 0, 9 * int64_t(kMiB)},           // 18 MiB
        {0x05B0B101, 0x005657F0, 0x00000000, 0x2CB43049, 2 * int64_t(kMiB)},  // a 4 MiB part
    };
    for (const Case& c : cases)
        EXPECT_EQ(cacheThresholdFromLeaf2(c.eax, c.ebx, c.ecx, c.edx), c.expected)
            << std::hex << c.eax << " " << c.ebx << " " << c.ecx << " " << c.edx;

    // Every descriptor of the table alone gives half its cache size.
    struct Entry {
        uint8_t descriptor;
        int64_t cacheKiB;
    };
    const Entry entries[] = {
        {0xEC, 24576}, {0xEB, 18432}, {0x4D, 16384}, {0xEA, 12288}, {0x4C, 12288}, {0xE4, 8192},
        {0xDE, 8192},  {0x4B, 8192},  {0x47, 8192},  {0x4E, 6144},  {0x4A, 6144},  {0xE3, 4096},
        {0xDD, 4096},  {0xD8, 4096},  {0x49, 4096},  {0x29, 4096},  {0x46, 4096},  {0x48, 3072},
        {0xE2, 2048},  {0xDC, 2048},  {0xD7, 2048},  {0xD2, 2048},  {0x25, 2048},  {0x7D, 2048},
        {0x85, 2048},  {0x45, 2048},  {0xD6, 1024},  {0xD1, 1024},  {0x23, 1024},  {0x87, 1024},
        {0x7C, 1024},  {0x78, 1024},  {0x84, 1024},  {0x44, 1024},  {0xD0, 512},   {0x22, 512},
        {0x7B, 512},   {0x80, 512},   {0x86, 512},   {0x3E, 512},   {0x7F, 512},   {0x83, 512},
        {0x43, 512},
    };
    for (const Entry& e : entries)
        EXPECT_EQ(cacheThresholdFromLeaf2(1, 0, uint32_t{e.descriptor} << 16, 0), e.cacheKiB * 512)
            << std::hex << int(e.descriptor);
}

// One subleaf of leaf 4 / 0x8000001D: ways x partitions x line size x sets.
TEST(StreamingThreshold, CacheLeafSizes) {
    using nemch::detail::cacheSizeFromCacheLeaf;
    EXPECT_EQ(cacheSizeFromCacheLeaf({0x00000000, 0x03C0003F, 0x00007FFF, 0}), 0);  // null type ends the list
    EXPECT_EQ(cacheSizeFromCacheLeaf({0x00000121, 0x02C0003F, 0x0000003F, 0}), 48 * 1024);
    EXPECT_EQ(cacheSizeFromCacheLeaf({0x00038163, 0x03C0003F, 0x00007FFF, 1}), 32 * int64_t(kMiB));
    // Two partitions of 20 ways, 64-byte lines, 12288 sets: 30 MiB.
    EXPECT_EQ(cacheSizeFromCacheLeaf({0x3C004163, 0x04C0103F, 0x00002FFF, 0}), 30 * int64_t(kMiB));
    // Every field at its largest (2^64 bytes) saturates rather than overflows.
    EXPECT_EQ(cacheSizeFromCacheLeaf({0x1F, 0xFFFFFFFF, 0xFFFFFFFF, 0}), INT64_MAX);

    using nemch::detail::largestCacheFromAmdLeaf6;
    EXPECT_EQ(largestCacheFromAmdLeaf6(0x04008140, 0x0C009140), 384 * int64_t(kMiB));  // L3 768 x 512 KiB
    EXPECT_EQ(largestCacheFromAmdLeaf6(0x02006140, 0x00000000), 512 * 1024);            // L2 only
    EXPECT_EQ(largestCacheFromAmdLeaf6(0x00000000, 0x00000000), 0);
}

// A processor described by its CPUID answers; unlisted leaves answer zeros.
struct FakeLeaf {
    uint32_t leaf, subleaf;
    nemch::detail::CpuidRegs regs;
};
struct FakeProcessor {
    const char* name;
    const char* vendor;  // 12 characters
    uint32_t maxBasicLeaf;
    std::vector<FakeLeaf> leaves;
    int64_t expected;
};

const FakeProcessor* gProcessor = nullptr;
std::vector<uint32_t> gAsked;

nemch::detail::CpuidRegs fakeCpuid(uint32_t leaf, uint32_t subleaf) {
    gAsked.push_back(leaf);
    if (leaf == 0) {
        nemch::detail::CpuidRegs r{gProcessor->maxBasicLeaf, 0, 0, 0};
        std::memcpy(&r.ebx, gProcessor->vendor, 4);
        std::memcpy(&r.edx, gProcessor->vendor + 4, 4);
        std::memcpy(&r.ecx, gProcessor->vendor + 8, 4);
        return r;
    }
    for (const FakeLeaf& l : gProcessor->leaves)
        if (l.leaf == leaf && l.subleaf == subleaf) return l.regs;
    return {0, 0, 0, 0};
}

TEST(StreamingThreshold, FromEachVendorsLeaves) {
    constexpr uint32_t kTopoExt = 1u << 22;
    // This machine kind's caches in leaf 0x8000001D: 48 KiB, 32 KiB, 1 MiB, 32 MiB.
    const std::vector<FakeLeaf> amdCaches = {
        {0x8000001D, 0, {0x00000121, 0x02C0003F, 0x0000003F, 0}},
        {0x8000001D, 1, {0x00000122, 0x01C0003F, 0x0000003F, 0}},
        {0x8000001D, 2, {0x00000143, 0x03C0003F, 0x000003FF, 2}},
        {0x8000001D, 3, {0x00038163, 0x03C0003F, 0x00007FFF, 1}},
    };
    const std::vector<FakeLeaf> intelCaches = {
        {4, 0, {0x1C004121, 0x02C0003F, 0x0000003F, 0}},  // 48 KiB
        {4, 1, {0x1C004122, 0x01C0003F, 0x0000003F, 0}},  // 32 KiB
        {4, 2, {0x1C004143, 0x03C0003F, 0x00000FFF, 0}},  // 4 MiB
        {4, 3, {0x3C004163, 0x04C0103F, 0x00002FFF, 0}},  // 30 MiB
    };
    auto with = [](std::vector<FakeLeaf> a, std::initializer_list<FakeLeaf> b) {
        a.insert(a.end(), b);
        return a;
    };
    const FakeProcessor processors[] = {
        {"Intel, leaf 2 names a 16 MiB cache", "GenuineIntel", 4,
         with(intelCaches, {{2, 0, {0x00000001, 0x0000004D, 0, 0}}}), 8 * int64_t(kMiB)},
        {"Intel, leaf 2 defers to leaf 4", "GenuineIntel", 0x1F,
         with(intelCaches, {{2, 0, {0x00FEFF01, 0x000000F0, 0, 0}}}), 15 * int64_t(kMiB)},
        {"Intel, leaf 2 empty, no leaf 4", "GenuineIntel", 3, with(intelCaches, {{2, 0, {1, 0, 0, 0}}}), 0},
        {"Intel, no leaf 2", "GenuineIntel", 1, with(intelCaches, {{2, 0, {1, 0x4D, 0, 0}}}), 0},
        {"Intel, leaf 4 lists nothing", "GenuineIntel", 4, {{2, 0, {1, 0, 0, 0}}}, 0},
        {"Intel, a fourth level after the third", "GenuineIntel", 0x1F,
         with(intelCaches, {{2, 0, {0x00FEFF01, 0, 0, 0}},
                            {4, 4, {0x00004183, 0x03C0003F, 0x0001FFFF, 0}}}),  // 128 MiB
         64 * int64_t(kMiB)},
        {"Intel, two levels only", "GenuineIntel", 0x1F,
         {{2, 0, {0x00FEFF01, 0, 0, 0}}, intelCaches[0], intelCaches[1], intelCaches[2]}, 2 * int64_t(kMiB)},
        {"AMD with topology extensions", "AuthenticAMD", 0x10,
         with(amdCaches, {{0x80000000, 0, {0x80000021, 0, 0, 0}},
                          {0x80000001, 0, {0, 0, kTopoExt, 0}},
                          {0x80000006, 0, {0, 0, 0x04008140, 0x0C009140}}}),
         16 * int64_t(kMiB)},
        {"AMD without topology extensions", "AuthenticAMD", 0x10,
         with(amdCaches, {{0x80000000, 0, {0x80000021, 0, 0, 0}},
                          {0x80000006, 0, {0, 0, 0x02006140, 0x00402140}}}),
         4 * int64_t(kMiB)},
        {"AMD, cache list empty", "AuthenticAMD", 0x10,
         {{0x80000000, 0, {0x80000021, 0, 0, 0}},
          {0x80000001, 0, {0, 0, kTopoExt, 0}},
          {0x80000006, 0, {0, 0, 0x02006140, 0x00402140}}},
         4 * int64_t(kMiB)},
        {"AMD, extended leaves end at 0x80000008", "AuthenticAMD", 0x10,
         {{0x80000000, 0, {0x80000008, 0, 0, 0}}, {0x80000006, 0, {0, 0, 0x02006140, 0x00102140}}},
         1 * int64_t(kMiB)},
        {"AMD, extended leaves end before 0x80000006", "AuthenticAMD", 0x10,
         {{0x80000000, 0, {0x80000004, 0, 0, 0}}, {0x80000006, 0, {0, 0, 0x02006140, 0x00802140}}}, 0},
        {"Hygon reads like AMD", "HygonGenuine", 0x10,
         with(amdCaches, {{0x80000000, 0, {0x8000001F, 0, 0, 0}}, {0x80000001, 0, {0, 0, kTopoExt, 0}}}),
         16 * int64_t(kMiB)},
        {"another vendor", "CentaurHauls", 0x10,
         with(intelCaches, {{2, 0, {1, 0x4D, 0, 0}}, {0x80000000, 0, {0x80000021, 0, 0, 0}}}), 0},
    };
    for (const FakeProcessor& p : processors) {
        SCOPED_TRACE(p.name);
        gProcessor = &p;
        gAsked.clear();
        EXPECT_EQ(nemch::detail::streamingThresholdFrom(fakeCpuid), p.expected);
        // No leaf beyond the highest the processor reports is asked.
        uint32_t maxExtended = 0x80000000;
        for (const FakeLeaf& l : p.leaves)
            if (l.leaf == 0x80000000) maxExtended = l.regs.eax;
        for (uint32_t leaf : gAsked) {
            if (leaf < 0x80000000)
                EXPECT_LE(leaf, p.maxBasicLeaf) << std::hex << leaf;
            else
                EXPECT_LE(leaf, maxExtended) << std::hex << leaf;
        }
    }
    // Each CPUID traps under a hypervisor: a leaf 2 that names a cache
    // settles it, and of a list with a third level the first two are not
    // read.
    const std::pair<size_t, std::vector<uint32_t>> asked[] = {
        {0, {0, 2}},
        {1, {0, 2, 4, 4}},
        {7, {0, 0x80000001, 0x8000001D, 0x8000001D}},
    };
    for (const auto& [index, leaves] : asked) {
        gProcessor = &processors[index];
        gAsked.clear();
        nemch::detail::streamingThresholdFrom(fakeCpuid);
        EXPECT_EQ(gAsked, leaves) << processors[index].name;
    }
    gProcessor = nullptr;
}

// The running processor: half of some cache, or none, and the same answer on
// every call.
TEST(StreamingThreshold, RunningProcessor) {
    const int64_t t = nemch::streamingThreshold();
    EXPECT_TRUE(t == 0 || t >= 16 * 1024) << t;
    EXPECT_EQ(nemch::streamingThreshold(), t);
}

// ---- Randomized comparison with the C library -------------------------------

TEST(BlockCopy, RandomizedAgainstMemcpyAndMemmove) {
    std::mt19937 rng(20260101);
    AlignedArea a(3 * 70000 + 4096, 4096), b(70000 + 4096, 4096);
    std::vector<uint8_t> ref(3 * 70000 + 4096);
    for (int iter = 0; iter < 3000; ++iter) {
        const uint32_t sizeClass = rng() % 4;
        const size_t len = sizeClass == 0 ? rng() % 64 : sizeClass == 1 ? rng() % 512 : rng() % 70000;
        const size_t so = 70000 + rng() % 4096;
        if (rng() % 2) {
            const size_t dOff = rng() % 4096;
            fillPattern(a.base(), 3 * 70000, static_cast<uint32_t>(iter));
            std::memset(b.base(), 0, 70000 + 4096);
            std::memset(ref.data(), 0, 70000 + 4096);
            std::memcpy(ref.data() + dOff, a.base() + so, len);
            nemch::copyBytes(a.base() + so, b.base() + dOff, static_cast<int32_t>(len));
            ASSERT_EQ(std::memcmp(b.base(), ref.data(), 70000 + 4096), 0) << "copy, iteration " << iter;
        } else {
            const ptrdiff_t delta = static_cast<ptrdiff_t>(rng() % 140001) - 70000;
            fillPattern(a.base(), 3 * 70000, static_cast<uint32_t>(iter));
            std::memcpy(ref.data(), a.base(), 3 * 70000);
            std::memmove(ref.data() + so + delta, ref.data() + so, len);
            nemch::moveBytes(a.base() + so, a.base() + so + delta, static_cast<int32_t>(len));
            ASSERT_EQ(std::memcmp(a.base(), ref.data(), 3 * 70000), 0) << "move, iteration " << iter;
        }
    }
}

}  // namespace
