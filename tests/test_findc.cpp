// Single-byte search: nemsFindC_8u, nemsFindRevC_8u, nemsFindC_Z_8u.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "guarded.h"
#include "nemch.h"
#include "ref_find.h"

using testsupport::Flush;
using testsupport::GuardedBuffer;
using testsupport::Placer;

namespace {

using FindCFn = Status (*)(const uint8_t*, int32_t, uint8_t, int32_t*);

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

size_t alignmentOf(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16; }

int32_t findC(FindCFn fn, const uint8_t* s, int32_t n, uint8_t v) {
    int32_t index = 12345;
    EXPECT_EQ(fn(s, n, v, &index), StatusOk);
    return index;
}

int32_t findCZ(const uint8_t* s, uint8_t v) {
    int32_t index = 12345;
    EXPECT_EQ(nemsFindC_Z_8u(s, v, &index), StatusOk);
    return index;
}

}  // namespace

TEST(FindCChecks, NullPointerBeatsBadLengthAndNothingIsWritten) {
    const uint8_t text[4] = {'a', 'b', 'c', 'd'};
    const struct {
        const uint8_t* src;
        int32_t len;
        bool nullIndex;
        Status want;
    } rows[] = {
        {nullptr, 4, false, StatusNullPointer},  {nullptr, 0, false, StatusNullPointer},
        {nullptr, -1, false, StatusNullPointer}, {text, -1, true, StatusNullPointer},
        {nullptr, -1, true, StatusNullPointer},  {text, -1, false, StatusBadLength},
        {text, INT32_MIN, false, StatusBadLength},
    };
    for (FindCFn fn : {FindCFn(nemsFindC_8u), FindCFn(nemsFindRevC_8u)}) {
        for (const auto& row : rows) {
            int32_t index = 777;
            EXPECT_EQ(fn(row.src, row.len, 'a', row.nullIndex ? nullptr : &index), row.want)
                << "len " << row.len;
            EXPECT_EQ(index, 777);
        }
        EXPECT_EQ(findC(fn, text, 0, 'a'), -1);
        EXPECT_EQ(findC(fn, text, 4, 'z'), -1);
    }
}

TEST(FindCChecks, ZeroTerminatedNullPointers) {
    int32_t index = 777;
    for (uint8_t v : {uint8_t(0), uint8_t('a')}) {
        EXPECT_EQ(nemsFindC_Z_8u(nullptr, v, &index), StatusNullPointer);
        EXPECT_EQ(nemsFindC_Z_8u(bytes("abc"), v, nullptr), StatusNullPointer);
        EXPECT_EQ(nemsFindC_Z_8u(nullptr, v, nullptr), StatusNullPointer);
    }
    EXPECT_EQ(index, 777);
}

TEST(FindC, FirstAndLastBytesAtEveryLengthAroundTheBlockSwitch) {
    Placer placer(512);
    std::vector<uint8_t> s;
    for (int32_t len = 1; len <= 300; ++len) {
        for (int32_t at : {0, len - 1}) {
            s.assign(static_cast<size_t>(len), 'x');
            s[static_cast<size_t>(at)] = 'v';
            for (size_t align : {0u, 1u, 15u}) {
                const uint8_t* p = placer.place(s.data(), s.size(), align, Flush::After, 'x');
                EXPECT_EQ(findC(nemsFindC_8u, p, len, 'v'), at) << "len " << len;
                EXPECT_EQ(findC(nemsFindRevC_8u, p, len, 'v'), at) << "len " << len;
            }
        }
    }
}

TEST(FindC, TwoMatchesInAMisalignedString) {
    Placer placer(128);
    std::vector<uint8_t> s(100, '.');
    s[3] = s[90] = '#';
    const uint8_t* p = placer.place(s.data(), s.size(), 5, Flush::Before, '#');
    ASSERT_EQ(alignmentOf(p), 5u);
    EXPECT_EQ(findC(nemsFindC_8u, p, 100, '#'), 3);
    EXPECT_EQ(findC(nemsFindRevC_8u, p, 100, '#'), 90);
}

// The 8- and 4-byte steps load into the low lanes of a zeroed register: the
// lanes they did not load must not count, which shows with the value 0.
TEST(FindC, ZeroValueInShortStrings) {
    const uint8_t eight[8] = {0, 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    const uint8_t six[6] = {'a', 'b', 'c', 0, 'd', 'e'};
    EXPECT_EQ(findC(nemsFindRevC_8u, eight, 8, 0), 0);
    EXPECT_EQ(findC(nemsFindRevC_8u, six, 6, 0), 3);
    EXPECT_EQ(findC(nemsFindC_8u, six, 6, 0), 3);

    Placer placer(64);
    const std::vector<uint8_t> none(40, 'a');
    for (int32_t len = 0; len <= 40; ++len) {
        for (Flush side : {Flush::Before, Flush::After}) {
            const uint8_t* p = placer.place(none.data(), static_cast<size_t>(len), 0, side, 0);
            EXPECT_EQ(findC(nemsFindC_8u, p, len, 0), -1) << "len " << len;
            EXPECT_EQ(findC(nemsFindRevC_8u, p, len, 0), -1) << "len " << len;
        }
    }
}

TEST(FindCZ, KnownStrings) {
    EXPECT_EQ(findCZ(bytes("hello"), 'l'), 2);
    EXPECT_EQ(findCZ(bytes("hello"), 0), 5);
    EXPECT_EQ(findCZ(bytes("hello"), 'z'), -1);
    EXPECT_EQ(findCZ(bytes(""), 'a'), -1);
    EXPECT_EQ(findCZ(bytes(""), 0), 0);
    // Bytes after the terminator are not part of the string.
    const uint8_t afterZero[] = {'a', 'b', 0, 'c', 0};
    EXPECT_EQ(findCZ(afterZero, 'c'), -1);
}

// Every export against the reference at every alignment and length 0..300,
// flush against a guard page on either side. Few occurrences in a two-byte
// filler, so the blocks and every step of the ladders see both hits and
// misses.
TEST(FindC, RandomAgainstReference) {
    std::mt19937 rng(20261222);
    Placer placer(1 << 20);
    std::vector<uint8_t> s;
    const uint8_t values[] = {0, 'a', 0xFF};
    auto check = [&](int32_t len, size_t align, Flush side) {
        const uint8_t value = values[rng() % 3];
        const uint8_t filler[2] = {uint8_t(value ^ 0x40), uint8_t(value ^ 0x41)};  // never 0
        s.resize(static_cast<size_t>(len) + 1);
        for (int32_t i = 0; i < len; ++i) s[size_t(i)] = filler[rng() % 2];
        const int hits = len ? static_cast<int>(rng() % 4) : 0;
        for (int h = 0; h < hits; ++h) s[rng() % size_t(len)] = value;
        s[size_t(len)] = 0;
        const uint8_t* p = placer.place(s.data(), size_t(len), align, side, value);
        EXPECT_EQ(findC(nemsFindC_8u, p, len, value), ref::findByte(s.data(), len, value))
            << "len " << len << " align " << align;
        EXPECT_EQ(findC(nemsFindRevC_8u, p, len, value), ref::findByteRev(s.data(), len, value))
            << "len " << len << " align " << align;
        if (value != 0) {
            // With its terminator, flush against the page after it.
            const uint8_t* z = placer.place(s.data(), size_t(len) + 1, align, side, value);
            EXPECT_EQ(findCZ(z, value), ref::findByte(s.data(), len, value)) << "len " << len;
            EXPECT_EQ(findCZ(z, 0), len);
        }
    };
    testsupport::forEachPlacement(check);
}

// The terminator is the last byte before an inaccessible page (every length
// up to 300, so every alignment of the string's start), or the string starts
// right after one at every alignment: the value absent, at the start, at the
// end, and a zero value.
TEST(FindCZ, StringsFlushAgainstAGuardPage) {
    GuardedBuffer after(512, Flush::After);
    GuardedBuffer before(512, Flush::Before);
    for (int32_t len = 0; len <= 300; ++len) {
        uint8_t* ends = after.data() + after.size() - size_t(len) - 1;
        std::vector<uint8_t*> strings = {ends};
        for (size_t align = 0; align < 16; ++align) strings.push_back(before.data() + align);
        for (uint8_t* z : strings) {
            std::memset(z, 'a', size_t(len));
            z[len] = 0;
            EXPECT_EQ(findCZ(z, 'v'), -1) << "len " << len;
            EXPECT_EQ(findCZ(z, 0), len) << "len " << len;
            if (len == 0) continue;
            z[len - 1] = 'v';
            EXPECT_EQ(findCZ(z, 'v'), len - 1) << "len " << len;
            z[0] = 'v';
            EXPECT_EQ(findCZ(z, 'v'), 0) << "len " << len;
        }
    }
}

// Strings in heap blocks of exactly their size: under the address sanitizer
// the bytes after them are poisoned, and reading them from instrumented code
// would be reported.
TEST(FindCZ, StringsInExactHeapBlocks) {
    for (int32_t len = 0; len <= 100; ++len) {
        std::vector<uint8_t> z(size_t(len) + 1, 'a');
        z[size_t(len)] = 0;
        if (len > 0) z[size_t(len) / 2] = 'v';
        EXPECT_EQ(findCZ(z.data(), 'v'), len > 0 ? len / 2 : -1);
        EXPECT_EQ(findCZ(z.data(), 0), len);
        EXPECT_EQ(findCZ(z.data(), 'w'), -1);
    }
}
