// Byte-set search: nemsFindCAny_8u, nemsFindRevCAny_8u, with both answers of
// the feature query (the SSE4.2 kernels and the generic ones).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "fakecore/fakecore.h"
#include "guarded.h"
#include "nemch.h"
#include "ref_findany.h"

using testsupport::Flush;
using testsupport::GuardedBuffer;
using testsupport::Placer;

namespace {

using FindAnyFn = Status (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);

const FindAnyFn kForward = nemsFindCAny_8u;
const FindAnyFn kBackward = nemsFindRevCAny_8u;

// Runs one search with the feature query answering `answer`; checks the
// status and how often the query was asked.
int32_t search(FindAnyFn fn, int32_t answer, const uint8_t* s, int32_t n, const uint8_t* set,
               int32_t setLen) {
    fakeCoreSetAnswer(answer);
    fakeCoreReset();
    int32_t index = 12345;
    EXPECT_EQ(fn(s, n, set, setLen, &index), StatusOk);
    EXPECT_EQ(fakeCoreCalls(), setLen <= 80 ? 1 : 0) << "set of " << setLen;
    if (setLen <= 80) {
        EXPECT_EQ(fakeCoreLastMask(), 0x80u);
    }
    return index;
}

// The same search with both answers; they must agree.
int32_t searchBoth(FindAnyFn fn, const uint8_t* s, int32_t n, const uint8_t* set, int32_t setLen) {
    const int32_t generic = search(fn, 0, s, n, set, setLen);
    const int32_t sse42 = search(fn, 1, s, n, set, setLen);
    EXPECT_EQ(generic, sse42) << "n " << n << " set of " << setLen;
    return sse42;
}

class FindCAny : public ::testing::Test {
protected:
    void TearDown() override {
        fakeCoreSetAnswer(0);
        fakeCoreReset();
    }
};

}  // namespace

TEST_F(FindCAny, ChecksInOrderWriteNothingAndAskNothing) {
    const uint8_t text[4] = {'a', 'b', 'c', 'd'};
    const uint8_t set[2] = {'c', 'x'};
    const struct {
        const uint8_t* src;
        int32_t srcLen;
        const uint8_t* set;
        int32_t setLen;
        bool nullIndex;
        Status want;
    } rows[] = {
        {nullptr, 4, set, 2, false, StatusNullPointer},
        {text, 4, nullptr, 2, false, StatusNullPointer},
        {text, 4, set, 2, true, StatusNullPointer},
        {nullptr, -1, set, -1, false, StatusNullPointer},
        {text, -1, nullptr, 2, false, StatusNullPointer},
        {text, 4, set, -1, true, StatusNullPointer},
        {text, -1, set, 2, false, StatusBadLength},
        {text, 4, set, -1, false, StatusBadLength},
        {text, INT32_MIN, set, INT32_MIN, false, StatusBadLength},
    };
    for (FindAnyFn fn : {kForward, kBackward}) {
        for (int32_t answer : {0, 1}) {
            fakeCoreSetAnswer(answer);
            for (const auto& row : rows) {
                fakeCoreReset();
                int32_t index = 777;
                EXPECT_EQ(fn(row.src, row.srcLen, row.set, row.setLen, row.nullIndex ? nullptr : &index),
                          row.want)
                    << "srcLen " << row.srcLen << " setLen " << row.setLen;
                EXPECT_EQ(index, 777);
                EXPECT_EQ(fakeCoreCalls(), 0);
            }
        }
    }
}

TEST_F(FindCAny, EmptySourceOrEmptySetFindsNothing) {
    const uint8_t text[20] = "abcdefghijklmnopqrs";
    const uint8_t set[3] = {'a', 's', 0};
    for (FindAnyFn fn : {kForward, kBackward}) {
        EXPECT_EQ(searchBoth(fn, text, 0, set, 3), -1);
        EXPECT_EQ(searchBoth(fn, text, 19, set, 0), -1);
        EXPECT_EQ(searchBoth(fn, text, 0, set, 0), -1);
    }
    EXPECT_EQ(searchBoth(kForward, text, 19, set, 3), 0);
    EXPECT_EQ(searchBoth(kBackward, text, 19, set, 3), 18);
    EXPECT_EQ(searchBoth(kForward, text, 20, set + 2, 1), 19);  // the zero byte is a member
}

// Sets at and just past every chunk boundary whose only byte present in the
// source is their last one, in sources around the 16-byte block, placed at
// the end (forward) or the start (backward). Duplicates change nothing.
TEST_F(FindCAny, OnlyTheLastSetByteMatchesAcrossChunkBoundaries) {
    Placer placer(256);
    std::vector<uint8_t> set, s;
    for (int32_t setLen : {1, 9, 10, 15, 16, 17, 32, 33, 48, 49, 64, 65, 80, 81, 100}) {
        set.resize(size_t(setLen));
        for (int32_t j = 0; j < setLen; ++j) set[size_t(j)] = uint8_t(128 + j);  // absent from s
        const uint8_t member = set.back();
        for (int32_t n : {1, 15, 16, 17, 31, 32, 33, 100}) {
            s.assign(size_t(n), 'a');
            s.back() = member;
            const uint8_t* p = placer.place(s.data(), s.size(), 0, Flush::After, member);
            const uint8_t* q = placer.place(set.data(), set.size(), 0, Flush::Before, 'a');
            EXPECT_EQ(searchBoth(kForward, p, n, q, setLen), n - 1) << n << " " << setLen;
            s.assign(size_t(n), 'a');
            s.front() = member;
            p = placer.place(s.data(), s.size(), 0, Flush::Before, member);
            q = placer.place(set.data(), set.size(), 0, Flush::After, 'a');
            EXPECT_EQ(searchBoth(kBackward, p, n, q, setLen), 0) << n << " " << setLen;
        }
        // A set made of one byte repeated finds what the single byte finds.
        std::vector<uint8_t> same(size_t(setLen), 'c');
        const uint8_t text[] = "abcabc-abcabcabcabc";
        EXPECT_EQ(searchBoth(kForward, text, 19, same.data(), setLen), 2);
        EXPECT_EQ(searchBoth(kBackward, text, 19, same.data(), setLen), 18);
    }
}

TEST_F(FindCAny, MembersAtBothEnds) {
    std::vector<uint8_t> s(70, 'x');
    s.front() = 'y';
    s.back() = 'z';
    const uint8_t set[] = {'z', 'y'};
    for (int32_t n : {2, 15, 16, 17, 70}) {
        s[size_t(n) - 1] = 'z';
        EXPECT_EQ(searchBoth(kForward, s.data(), n, set, 2), 0);
        EXPECT_EQ(searchBoth(kBackward, s.data(), n, set, 2), n - 1);
        s[size_t(n) - 1] = 'x';
    }
}

// Every length 0..300 at every alignment, flush against a guard page on
// either side, with sets of 0..100 bytes (flush against a guard page too):
// both answers of the query against the reference.
TEST_F(FindCAny, RandomAgainstReference) {
    std::mt19937 rng(20261222);
    Placer srcPlacer(1 << 20);
    Placer setPlacer(256);
    std::vector<uint8_t> s, set;
    uint8_t values[256];
    std::iota(values, values + 256, 0);

    auto check = [&](int32_t n, size_t align, Flush side, int32_t setLen) {
        // A few background values for the source, the others for the set;
        // now and then the set also takes a background value.
        std::shuffle(values, values + 256, rng);
        const int background = 1 + int(rng() % 6);
        set.resize(size_t(setLen));
        for (auto& b : set) b = values[background + rng() % (256 - size_t(background))];
        if (setLen > 0 && rng() % 8 == 0) set[rng() % set.size()] = values[rng() % size_t(background)];
        s.resize(size_t(n));
        for (auto& b : s) b = values[rng() % size_t(background)];
        const int hits = (n > 0 && setLen > 0) ? int(rng() % 4) : 0;
        for (int h = 0; h < hits; ++h) s[rng() % s.size()] = set[rng() % set.size()];

        const uint8_t fillSrc = setLen > 0 ? set[0] : 0;
        const Flush setSide = side == Flush::Before ? Flush::After : Flush::Before;
        const uint8_t* p = srcPlacer.place(s.data(), s.size(), align, side, fillSrc);
        const uint8_t* q = setPlacer.place(set.data(), set.size(), (align * 7) % 16, setSide, values[0]);
        EXPECT_EQ(searchBoth(kForward, p, n, q, setLen), ref::findAny(s.data(), n, set.data(), setLen))
            << "n " << n << " align " << align << " set of " << setLen;
        EXPECT_EQ(searchBoth(kBackward, p, n, q, setLen), ref::findAnyRev(s.data(), n, set.data(), setLen))
            << "n " << n << " align " << align << " set of " << setLen;
    };
    for (int32_t n = 0; n <= 300; ++n)
        for (size_t align = 0; align < 16; ++align)
            for (Flush side : {Flush::Before, Flush::After})
                check(n, align, side, int32_t(rng() % 101));
    for (int32_t n : {4096, 65536 + 7, (1 << 20) - 3})
        for (int32_t setLen : {1, 5, 10, 16, 40, 80, 81, 200})
            check(n, size_t(setLen) % 16, setLen % 2 ? Flush::Before : Flush::After, setLen);
}

TEST_F(FindCAny, LongSetsNeverAskTheQuery) {
    const std::vector<uint8_t> s(64, 0);
    for (FindAnyFn fn : {kForward, kBackward}) {
        for (int32_t setLen : {81, 82, 200, 300}) {
            std::vector<uint8_t> set(static_cast<size_t>(setLen));
            for (size_t j = 0; j < set.size(); ++j) set[j] = uint8_t(1 + j % 255);
            set.back() = 0;
            for (int32_t answer : {0, 1}) {
                fakeCoreSetAnswer(answer);
                fakeCoreReset();
                int32_t index = 777;
                EXPECT_EQ(fn(s.data(), 64, set.data(), setLen, &index), StatusOk);
                EXPECT_EQ(index, fn == kForward ? 0 : 63);
                EXPECT_EQ(fakeCoreCalls(), 0) << "set of " << setLen;
            }
        }
    }
}

// Zero bytes near the only member, in the set or not: a zero byte ends a
// string for some compare instructions, and must neither hide a member
// after it nor count as one. Sources short and long, members and zeros at
// every position, sets of few and of many bytes.
TEST_F(FindCAny, ZeroBytesNearTheMember) {
    Placer placer(256);
    std::vector<uint8_t> s, set;
    for (int32_t setLen : {3, 16, 20, 70}) {
        for (bool zeroInSet : {false, true}) {
            set.clear();
            for (int32_t j = 0; j < setLen; ++j) set.push_back(uint8_t(0x80 + j));
            if (zeroInSet) set[size_t(setLen / 2)] = 0;
            const uint8_t member = set.back();
            for (int32_t n : {40, 100}) {
                for (int32_t m = 0; m < n; ++m) {
                    for (int32_t dz : {-17, -5, -1, 1, 5, 17}) {
                        const int32_t z = m + dz;
                        if (z < 0 || z >= n) continue;
                        s.assign(size_t(n), 'a');
                        s[size_t(m)] = member;
                        s[size_t(z)] = 0;
                        const uint8_t* p = placer.place(s.data(), s.size(), size_t(m) % 16, Flush::After, 'a');
                        EXPECT_EQ(searchBoth(kForward, p, n, set.data(), setLen),
                                  ref::findAny(s.data(), n, set.data(), setLen))
                            << "set of " << setLen << " n " << n << " member " << m << " zero " << z;
                        EXPECT_EQ(searchBoth(kBackward, p, n, set.data(), setLen),
                                  ref::findAnyRev(s.data(), n, set.data(), setLen))
                            << "set of " << setLen << " n " << n << " member " << m << " zero " << z;
                    }
                }
            }
        }
    }
}
