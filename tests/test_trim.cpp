// Trimming: nemsTrimC_8u, nemsTrimC_8u_I and the set trims nemsTrimCAny_8u,
// nemsTrimStartCAny_8u, nemsTrimEndCAny_8u (with both answers of the feature
// query).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "fakecore/fakecore.h"
#include "guarded.h"
#include "nemch.h"
#include "ref_trim.h"

using testsupport::Flush;
using testsupport::GuardedBuffer;
using testsupport::Placer;

namespace {

using SetTrimFn = Status (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, uint8_t*, int32_t*);

struct SetTrim {
    const char* name;
    SetTrimFn fn;
    ref::TrimEnds ends;
};
const SetTrim kSetTrims[] = {
    {"TrimCAny", nemsTrimCAny_8u, ref::TrimEnds::Both},
    {"TrimStartCAny", nemsTrimStartCAny_8u, ref::TrimEnds::Start},
    {"TrimEndCAny", nemsTrimEndCAny_8u, ref::TrimEnds::End},
};

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
std::string text(const uint8_t* p, int32_t n) { return std::string(reinterpret_cast<const char*>(p), size_t(n)); }

constexpr uint8_t kCanary = 0xA5;

// An output area of exactly n bytes flush against a guard page, filled with
// canaries (and 64 more on its open side); after a call, every byte past the
// reported length must still be a canary.
class Output {
public:
    explicit Output(size_t capacity) : placer_(capacity) {}
    uint8_t* prepare(size_t n, size_t align, Flush side) {
        n_ = n;
        const std::vector<uint8_t> canaries(n, kCanary);
        dst_ = placer_.place(canaries.data(), n, align, side, kCanary);
        return dst_;
    }
    // The kept bytes written, after checking that nothing else changed.
    std::string written(int32_t len) const {
        EXPECT_GE(len, 0);
        EXPECT_LE(size_t(len), n_);
        for (size_t i = size_t(len); i < n_; ++i)
            if (dst_[i] != kCanary) {
                ADD_FAILURE() << "byte " << i << " past the output length " << len << " was written";
                break;
            }
        return text(dst_, len);
    }

private:
    Placer placer_;
    uint8_t* dst_ = nullptr;
    size_t n_ = 0;
};

class Trim : public ::testing::Test {
protected:
    void TearDown() override {
        fakeCoreSetAnswer(0);
        fakeCoreReset();
    }
};

// One set trim with the query answering `answer`, into `out`; it asks the
// query exactly once.
std::string setTrim(const SetTrim& t, int32_t answer, const uint8_t* src, int32_t n, const uint8_t* set,
                    int32_t setLen, Output& out, size_t align, Flush side) {
    uint8_t* dst = out.prepare(size_t(n), align, side);
    fakeCoreSetAnswer(answer);
    fakeCoreReset();
    int32_t dstLen = -99;
    EXPECT_EQ(t.fn(src, n, set, setLen, dst, &dstLen), StatusOk) << t.name;
    EXPECT_EQ(fakeCoreCalls(), 1) << t.name;
    EXPECT_EQ(fakeCoreLastMask(), 0x80u);
    return out.written(dstLen);
}

// Both answers, which must agree; returns the kept bytes.
std::string setTrimBoth(const SetTrim& t, const uint8_t* src, int32_t n, const uint8_t* set, int32_t setLen,
                        Output& out, size_t align = 0, Flush side = Flush::After) {
    const std::string generic = setTrim(t, 0, src, n, set, setLen, out, align, side);
    const std::string sse42 = setTrim(t, 1, src, n, set, setLen, out, align, side);
    EXPECT_EQ(generic, sse42) << t.name << " n " << n << " set of " << setLen;
    return sse42;
}

std::string expectedKept(const uint8_t* src, ref::KeptRange k) { return text(src + k.begin, k.length); }

}  // namespace

TEST_F(Trim, SetTrimChecksInOrderWriteNothingAndAskNothing) {
    const uint8_t src[4] = {' ', 'a', 'b', ' '};
    const uint8_t set[1] = {' '};
    uint8_t dst[4] = {1, 2, 3, 4};
    const struct {
        const uint8_t* src;
        int32_t srcLen;
        const uint8_t* set;
        int32_t setLen;
        uint8_t* dst;
        bool nullDstLen;
        Status want;
    } rows[] = {
        {nullptr, 4, set, 1, dst, false, StatusNullPointer},
        {src, 4, nullptr, 1, dst, false, StatusNullPointer},
        {src, 4, set, 1, nullptr, false, StatusNullPointer},
        {src, 4, set, 1, dst, true, StatusNullPointer},
        {nullptr, -1, set, -1, dst, false, StatusNullPointer},
        {src, -1, set, -1, dst, true, StatusNullPointer},
        {src, -1, set, 1, dst, false, StatusBadLength},
        {src, 4, set, -1, dst, false, StatusBadLength},
        {src, INT32_MIN, set, INT32_MIN, dst, false, StatusBadLength},
    };
    for (const SetTrim& t : kSetTrims) {
        for (int32_t answer : {0, 1}) {
            fakeCoreSetAnswer(answer);
            for (const auto& row : rows) {
                fakeCoreReset();
                int32_t dstLen = 777;
                EXPECT_EQ(t.fn(row.src, row.srcLen, row.set, row.setLen, row.dst, row.nullDstLen ? nullptr : &dstLen),
                          row.want)
                    << t.name << " srcLen " << row.srcLen << " setLen " << row.setLen;
                EXPECT_EQ(dstLen, 777);
                EXPECT_EQ(fakeCoreCalls(), 0);
            }
        }
    }
    const uint8_t unchanged[4] = {1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(dst, unchanged, 4), 0);
}

TEST_F(Trim, SingleValueChecksInOrderWriteNothing) {
    uint8_t buf[4] = {' ', 'a', ' ', ' '};
    uint8_t dst[4] = {1, 2, 3, 4};
    int32_t dstLen = 777;
    EXPECT_EQ(nemsTrimC_8u(nullptr, 4, ' ', dst, &dstLen), StatusNullPointer);
    EXPECT_EQ(nemsTrimC_8u(buf, 4, ' ', nullptr, &dstLen), StatusNullPointer);
    EXPECT_EQ(nemsTrimC_8u(buf, 4, ' ', dst, nullptr), StatusNullPointer);
    EXPECT_EQ(nemsTrimC_8u(nullptr, -1, ' ', dst, &dstLen), StatusNullPointer);
    EXPECT_EQ(nemsTrimC_8u(buf, -1, ' ', dst, nullptr), StatusNullPointer);
    EXPECT_EQ(nemsTrimC_8u(buf, -1, ' ', dst, &dstLen), StatusBadLength);
    EXPECT_EQ(nemsTrimC_8u(buf, -1, ' ', buf, &dstLen), StatusBadLength);
    EXPECT_EQ(dstLen, 777);
    int32_t len = -1;
    EXPECT_EQ(nemsTrimC_8u_I(nullptr, &len, ' '), StatusNullPointer);
    EXPECT_EQ(nemsTrimC_8u_I(buf, nullptr, ' '), StatusNullPointer);
    EXPECT_EQ(nemsTrimC_8u_I(buf, &len, ' '), StatusBadLength);
    len = INT32_MIN;
    EXPECT_EQ(nemsTrimC_8u_I(buf, &len, ' '), StatusBadLength);
    EXPECT_EQ(len, INT32_MIN);
    const uint8_t unchangedBuf[4] = {' ', 'a', ' ', ' '}, unchangedDst[4] = {1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(buf, unchangedBuf, 4), 0);
    EXPECT_EQ(std::memcmp(dst, unchangedDst, 4), 0);
    // The single-value trims never ask the query.
    fakeCoreReset();
    len = 4;
    EXPECT_EQ(nemsTrimC_8u_I(buf, &len, ' '), StatusOk);
    EXPECT_EQ(nemsTrimC_8u(buf, 1, ' ', dst, &dstLen), StatusOk);
    EXPECT_EQ(fakeCoreCalls(), 0);
}

TEST_F(Trim, KnownStrings) {
    Output out(64);
    uint8_t dst[16];
    int32_t dstLen = -1;
    EXPECT_EQ(nemsTrimC_8u(bytes("   ab "), 6, ' ', dst, &dstLen), StatusOk);
    EXPECT_EQ(text(dst, dstLen), "ab");

    const SetTrim& both = kSetTrims[0];
    const SetTrim& start = kSetTrims[1];
    const SetTrim& end = kSetTrims[2];
    const uint8_t* tabBlank = bytes("\t x ");
    const uint8_t* blankTab = bytes(" \t");
    EXPECT_EQ(setTrimBoth(start, tabBlank, 4, blankTab, 2, out), "x ");
    EXPECT_EQ(setTrimBoth(end, tabBlank, 4, blankTab, 2, out), "\t x");
    EXPECT_EQ(setTrimBoth(both, tabBlank, 4, blankTab, 2, out), "x");

    // Empty sources keep nothing whatever the set; an empty set trims
    // nothing; a source made only of set bytes keeps nothing.
    for (const SetTrim& t : kSetTrims) {
        EXPECT_EQ(setTrimBoth(t, tabBlank, 0, blankTab, 2, out), "");
        EXPECT_EQ(setTrimBoth(t, tabBlank, 0, blankTab, 0, out), "");
        EXPECT_EQ(setTrimBoth(t, tabBlank, 4, blankTab, 0, out), "\t x ");
        EXPECT_EQ(setTrimBoth(t, bytes(" \t\t  \t"), 6, blankTab, 2, out), "");
        const uint8_t zeros[5] = {0, 0, 'q', 0, 0};
        const uint8_t zeroSet[1] = {0};
        const std::string kept = setTrimBoth(t, zeros, 5, zeroSet, 1, out);
        EXPECT_EQ(kept, t.ends == ref::TrimEnds::Both    ? std::string("q")
                        : t.ends == ref::TrimEnds::Start ? std::string("q\0\0", 3)
                                                         : std::string("\0\0q", 3));
    }
}

TEST_F(Trim, SingleValueInPlace) {
    // 40 bytes, 5 leading and 3 trailing values: the 32 middle bytes move to
    // the start; the bytes from 32 to 40 stay as they were.
    uint8_t buf[40];
    std::memset(buf, '*', 40);
    for (int i = 5; i < 37; ++i) buf[i] = uint8_t('A' + i % 26);
    const std::vector<uint8_t> before(buf, buf + 40);
    int32_t len = 40;
    EXPECT_EQ(nemsTrimC_8u_I(buf, &len, '*'), StatusOk);
    ASSERT_EQ(len, 32);
    EXPECT_EQ(std::memcmp(buf, before.data() + 5, 32), 0);
    EXPECT_EQ(std::memcmp(buf + 32, before.data() + 32, 8), 0);

    // dst == src trims in place exactly as the in-place form.
    std::memcpy(buf, before.data(), 40);
    int32_t dstLen = -1;
    EXPECT_EQ(nemsTrimC_8u(buf, 40, '*', buf, &dstLen), StatusOk);
    ASSERT_EQ(dstLen, 32);
    EXPECT_EQ(std::memcmp(buf, before.data() + 5, 32), 0);
    EXPECT_EQ(std::memcmp(buf + 32, before.data() + 32, 8), 0);

    // Everything trimmed, or nothing to trim: the buffer is untouched.
    std::memset(buf, '*', 40);
    len = 40;
    EXPECT_EQ(nemsTrimC_8u_I(buf, &len, '*'), StatusOk);
    EXPECT_EQ(len, 0);
    len = 0;
    EXPECT_EQ(nemsTrimC_8u_I(buf, &len, 'x'), StatusOk);
    EXPECT_EQ(len, 0);
    for (uint8_t b : buf) EXPECT_EQ(b, '*');
}

// Every length 0..300 at every alignment, flush against guard pages, with
// runs of the value at both ends of random lengths (up to all of it); the
// three forms against the reference.
TEST_F(Trim, SingleValueRandomAgainstReference) {
    std::mt19937 rng(4242);
    Placer placer(1 << 20);
    Output out(1 << 20);
    std::vector<uint8_t> s;
    auto check = [&](int32_t n, size_t align, Flush side) {
        const uint8_t value = uint8_t(rng() % 3 == 0 ? 0 : rng());
        s.resize(size_t(n));
        for (auto& b : s) b = rng() % 4 ? uint8_t(rng()) : value;
        const int32_t lead = n ? int32_t(rng() % size_t(n + 1)) : 0;
        const int32_t trail = n ? int32_t(rng() % size_t(n + 1)) : 0;
        std::fill(s.begin(), s.begin() + lead, value);
        std::fill(s.end() - trail, s.end(), value);
        const std::string want = expectedKept(s.data(), ref::trimValue(s.data(), n, value));
        const uint8_t other = uint8_t(value ^ 1);  // outside fill, never trimmed
        const Flush otherSide = side == Flush::Before ? Flush::After : Flush::Before;

        const uint8_t* p = placer.place(s.data(), s.size(), align, side, other);
        uint8_t* dst = out.prepare(size_t(n), (align + 5) % 16, otherSide);
        int32_t dstLen = -1;
        EXPECT_EQ(nemsTrimC_8u(p, n, value, dst, &dstLen), StatusOk);
        EXPECT_EQ(out.written(dstLen), want) << "n " << n << " align " << align;

        uint8_t* q = placer.place(s.data(), s.size(), align, side, other);
        int32_t len = n;
        EXPECT_EQ(nemsTrimC_8u_I(q, &len, value), StatusOk);
        ASSERT_EQ(text(q, len), want) << "n " << n << " align " << align;
        if (n > len) {
            EXPECT_EQ(std::memcmp(q + len, s.data() + len, size_t(n - len)), 0);
        }

        q = placer.place(s.data(), s.size(), align, side, other);
        dstLen = -1;
        EXPECT_EQ(nemsTrimC_8u(q, n, value, q, &dstLen), StatusOk);
        ASSERT_EQ(text(q, dstLen), want) << "n " << n << " align " << align;
        if (n > dstLen) {
            EXPECT_EQ(std::memcmp(q + dstLen, s.data() + dstLen, size_t(n - dstLen)), 0);
        }
    };
    testsupport::forEachPlacement(check);
}

// Sets of 0..100 bytes (flush against a guard page), sources of every length
// 0..300 at every alignment made of a run of set bytes, a middle and another
// run; each set trim with both answers against the reference.
TEST_F(Trim, SetTrimsRandomAgainstReference) {
    std::mt19937 rng(777);
    Placer srcPlacer(1 << 20);
    Placer setPlacer(256);
    Output out(1 << 20);
    std::vector<uint8_t> s, set;
    uint8_t values[256];
    std::iota(values, values + 256, 0);

    auto check = [&](int32_t n, size_t align, Flush side, int32_t setLen) {
        // Set bytes from one part of the byte values, kept bytes from the
        // other; the middle mixes both.
        std::shuffle(values, values + 256, rng);
        const size_t split = 1 + rng() % 200;
        set.resize(size_t(setLen));
        for (auto& b : set) b = values[rng() % split];
        auto trimmedByte = [&] { return setLen ? set[rng() % set.size()] : uint8_t(rng()); };
        auto keptByte = [&] { return values[split + rng() % (256 - split)]; };
        s.resize(size_t(n));
        for (auto& b : s) b = rng() % 2 ? trimmedByte() : keptByte();
        const int32_t lead = n ? int32_t(rng() % size_t(n + 1)) : 0;
        const int32_t trail = n ? int32_t(rng() % size_t(n + 1)) : 0;
        for (int32_t i = 0; i < lead; ++i) s[size_t(i)] = trimmedByte();
        for (int32_t i = n - trail; i < n; ++i) s[size_t(i)] = trimmedByte();

        const Flush otherSide = side == Flush::Before ? Flush::After : Flush::Before;
        // Fills: around the source a set byte (a stray read would trim less
        // or more), around the set a kept byte.
        const uint8_t* p = srcPlacer.place(s.data(), s.size(), align, side, setLen ? set[0] : 0);
        const uint8_t* q = setPlacer.place(set.data(), set.size(), (align * 5) % 16, otherSide, keptByte());
        for (const SetTrim& t : kSetTrims) {
            const std::string want = expectedKept(s.data(), ref::trimSet(s.data(), n, set.data(), setLen, t.ends));
            EXPECT_EQ(setTrimBoth(t, p, n, q, setLen, out, (align + 3) % 16, otherSide), want)
                << t.name << " n " << n << " align " << align << " set of " << setLen;
        }
    };
    for (int32_t n = 0; n <= 300; ++n)
        for (size_t align = 0; align < 16; ++align)
            for (Flush side : {Flush::Before, Flush::After}) check(n, align, side, int32_t(rng() % 101));
    for (int32_t setLen : {1, 2, 3, 4, 5, 8, 9, 15, 16, 17, 24, 31, 32, 33, 64, 65, 80, 81, 200})
        for (int32_t n : {15, 16, 17, 31})
            for (Flush side : {Flush::Before, Flush::After}) check(n, 0, side, setLen);
    for (int32_t n : {4096, 65536 + 7, (1 << 20) - 3})
        for (int32_t setLen : {1, 4, 16, 17, 40, 100})
            check(n, size_t(setLen) % 16, setLen % 2 ? Flush::Before : Flush::After, setLen);
}

// Zero bytes in the runs and at the first and last kept bytes, with sets
// that hold the zero byte and sets that do not: a zero byte ends a string for
// some compare instructions, and must be trimmed exactly when it is in the
// set.
TEST_F(Trim, ZeroBytesInRunsAndSets) {
    Output out(512);
    std::vector<uint8_t> s;
    std::vector<uint8_t> wide(30);
    for (int32_t j = 0; j < 30; ++j) wide[size_t(j)] = uint8_t(j == 7 ? 0 : 0x80 + j);
    const std::vector<std::vector<uint8_t>> sets = {
        {' ', '\t'}, {' ', '\t', 0}, {0}, std::vector<uint8_t>(30, ' '), wide, {},
    };
    for (const auto& set : sets) {
        const uint8_t runByte = set.empty() ? ' ' : set.back() ? set.back() : set.front();
        for (int32_t run = 0; run <= 100; run += 3) {
            for (int32_t zeroAt : {-1, 0, 1, run / 2, run - 1, run, run + 1}) {
                s.assign(size_t(2 * run + 5), runByte);
                for (int32_t i = run; i < run + 5; ++i) s[size_t(i)] = 'k';
                if (zeroAt >= 0 && zeroAt < int32_t(s.size())) s[size_t(zeroAt)] = 0;
                if (zeroAt >= 0 && zeroAt < int32_t(s.size())) s[s.size() - 1 - size_t(zeroAt)] = 0;
                const int32_t n = int32_t(s.size());
                const int32_t setLen = int32_t(set.size());
                const uint8_t noBytes = 0;
                const uint8_t* const setBytes = set.empty() ? &noBytes : set.data();
                for (const SetTrim& t : kSetTrims) {
                    const std::string want =
                        expectedKept(s.data(), ref::trimSet(s.data(), n, setBytes, setLen, t.ends));
                    EXPECT_EQ(setTrimBoth(t, s.data(), n, setBytes, setLen, out), want)
                        << t.name << " run " << run << " zero at " << zeroAt << " set of " << setLen;
                }
            }
        }
    }
}

// An output that overlaps the source gets the kept bytes intact, whether it
// starts below the kept range or above it.
TEST_F(Trim, OverlappingOutputGetsTheKeptBytes) {
    const std::string source = "  ..kept bytes, more than sixteen of them..  ";
    const int32_t n = int32_t(source.size());
    const uint8_t set[2] = {' ', '.'};
    for (int32_t shift : {-3, -1, 1, 2, 7}) {
        std::vector<uint8_t> buf(source.size() + 16, '#');
        uint8_t* src = buf.data() + 8;
        uint8_t* dst = src + shift;
        std::memcpy(src, source.data(), source.size());
        int32_t dstLen = -1;
        EXPECT_EQ(nemsTrimC_8u(src, n, ' ', dst, &dstLen), StatusOk);
        EXPECT_EQ(text(dst, dstLen), "..kept bytes, more than sixteen of them..") << shift;
        for (int32_t answer : {0, 1}) {
            fakeCoreSetAnswer(answer);
            std::memcpy(src, source.data(), source.size());
            EXPECT_EQ(nemsTrimCAny_8u(src, n, set, 2, dst, &dstLen), StatusOk);
            EXPECT_EQ(text(dst, dstLen), "kept bytes, more than sixteen of them") << shift;
        }
    }
}
