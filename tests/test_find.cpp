// Substring search: nemsFind_8u, nemsFindRev_8u, nemsFind_Z_8u.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "guarded.h"
#include "nemch.h"
#include "ref_find.h"

using testsupport::Flush;
using testsupport::GuardedBuffer;
using testsupport::Placer;

namespace {

using FindFn = Status (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

size_t alignmentOf(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16; }

int32_t find(FindFn fn, const uint8_t* s, int32_t n, const uint8_t* p, int32_t m) {
    int32_t index = 12345;
    EXPECT_EQ(fn(s, n, p, m, &index), StatusOk);
    return index;
}
int32_t find(FindFn fn, const std::string& s, const std::string& p) {
    return find(fn, bytes(s), int32_t(s.size()), bytes(p), int32_t(p.size()));
}

int32_t findZ(const uint8_t* s, const uint8_t* p) {
    int32_t index = 12345;
    EXPECT_EQ(nemsFind_Z_8u(s, p, &index), StatusOk);
    return index;
}

const FindFn kForward = nemsFind_8u;
const FindFn kBackward = nemsFindRev_8u;

}  // namespace

TEST(FindChecks, NullPointerBeatsBadLengthAndNothingIsWritten) {
    const uint8_t* s = bytes("abcd");
    const struct {
        const uint8_t* src;
        int32_t srcLen;
        const uint8_t* pattern;
        int32_t patternLen;
        bool nullIndex;
        Status want;
    } rows[] = {
        {nullptr, 4, s, 1, false, StatusNullPointer},
        {s, 4, nullptr, 0, false, StatusNullPointer},
        {s, 4, s, 1, true, StatusNullPointer},
        {nullptr, -1, s, -1, false, StatusNullPointer},
        {s, -1, nullptr, -1, false, StatusNullPointer},
        {s, -1, s, -1, true, StatusNullPointer},
        {s, -1, s, 1, false, StatusBadLength},
        {s, 4, s, -1, false, StatusBadLength},
        {s, INT32_MIN, s, INT32_MIN, false, StatusBadLength},
    };
    for (FindFn fn : {kForward, kBackward}) {
        for (const auto& row : rows) {
            int32_t index = 777;
            EXPECT_EQ(fn(row.src, row.srcLen, row.pattern, row.patternLen,
                         row.nullIndex ? nullptr : &index),
                      row.want)
                << row.srcLen << " " << row.patternLen;
            EXPECT_EQ(index, 777);
        }
    }
}

TEST(FindChecks, ZeroTerminatedNullPointers) {
    int32_t index = 777;
    EXPECT_EQ(nemsFind_Z_8u(nullptr, bytes("a"), &index), StatusNullPointer);
    EXPECT_EQ(nemsFind_Z_8u(bytes("a"), nullptr, &index), StatusNullPointer);
    EXPECT_EQ(nemsFind_Z_8u(bytes("a"), bytes("a"), nullptr), StatusNullPointer);
    EXPECT_EQ(nemsFind_Z_8u(bytes(""), bytes(""), nullptr), StatusNullPointer);
    EXPECT_EQ(index, 777);
}

TEST(Find, ResultConventions) {
    const struct {
        std::string src, pattern;
        int32_t forward, backward;
    } rows[] = {
        {"", "", -1, -1},
        {"abc", "", -1, -1},
        {"", "a", -1, -1},
        {"abc", "abc", 0, 0},
        {"abc", "abcd", -1, -1},
        {"aaaa", "aa", 0, 2},
        {"abcabc", "c", 2, 5},
        {"abcabc", "bc", 1, 4},
        {std::string(40, 'a'), "aba", -1, -1},
        {std::string(40, 'a') + "b", "ab", 39, 39},
        {"ba" + std::string(40, 'a'), "ba", 0, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(find(kForward, row.src, row.pattern), row.forward) << row.src << "/" << row.pattern;
        EXPECT_EQ(find(kBackward, row.src, row.pattern), row.backward) << row.src << "/" << row.pattern;
    }
}

TEST(Find, TwoMatchesInAMisalignedSource) {
    Placer placer(256);
    std::string s(200, '.');
    const std::string pattern = "needle";
    s.replace(3, pattern.size(), pattern);
    s.replace(150, pattern.size(), pattern);
    const uint8_t* p = placer.place(bytes(s), s.size(), 7, Flush::After, '.');
    ASSERT_EQ(alignmentOf(p), 7u);
    EXPECT_EQ(find(kForward, p, 200, bytes(pattern), 6), 3);
    EXPECT_EQ(find(kBackward, p, 200, bytes(pattern), 6), 150);
}

// Candidate counts around the switch to the main loop, the match only at the
// last candidate (forwards) or the first (backwards), every source alignment.
TEST(Find, OnlyMatchAtTheFarEndAroundTheMainLoopSwitch) {
    Placer placer(256);
    for (int32_t patternLen : {2, 5, 17}) {
        const std::string pattern = std::string(size_t(patternLen - 1), 'a') + "b";
        for (int32_t candidates : {1, 15, 16, 17, 29, 30, 31, 32, 33, 47, 48, 100}) {
            const std::string atEnd = std::string(size_t(candidates - 1), 'a') + pattern;
            std::string atStart = std::string(1, 'b') + std::string(size_t(candidates - 1 + patternLen - 1), 'a');
            const std::string revPattern = "b" + std::string(size_t(patternLen - 1), 'a');
            for (size_t align = 0; align < 16; ++align) {
                const uint8_t* s = placer.place(bytes(atEnd), atEnd.size(), align, Flush::After, 'a');
                EXPECT_EQ(find(kForward, s, int32_t(atEnd.size()), bytes(pattern), patternLen),
                          candidates - 1);
                EXPECT_EQ(find(kBackward, s, int32_t(atEnd.size()), bytes(pattern), patternLen),
                          candidates - 1);
                s = placer.place(bytes(atStart), atStart.size(), align, Flush::Before, 'a');
                EXPECT_EQ(find(kForward, s, int32_t(atStart.size()), bytes(revPattern), patternLen), 0);
                EXPECT_EQ(find(kBackward, s, int32_t(atStart.size()), bytes(revPattern), patternLen), 0);
            }
        }
    }
}

// Long patterns go through the 64-byte verification: a single differing
// byte, wherever it lies, must reject the candidate.
TEST(Find, LongPatternsDifferingInOneByte) {
    Placer srcPlacer(512), patternPlacer(256);
    std::mt19937 rng(7);
    for (int32_t len : {63, 64, 78, 79, 80, 95, 143, 200}) {
        std::string pattern(size_t(len), 'x');
        for (auto& c : pattern) c = char('a' + rng() % 26);
        for (int32_t at : {len - 1, 40, 1, len / 2}) {
            std::string near = pattern;
            near[size_t(at)] ^= 0x20;
            const std::string src = "--" + near + "--" + near;
            for (size_t align : {0u, 5u, 8u, 15u}) {
                const uint8_t* s = srcPlacer.place(bytes(src), src.size(), align, Flush::After, '-');
                const uint8_t* p =
                    patternPlacer.place(bytes(pattern), pattern.size(), (align * 3) % 16, Flush::Before, '-');
                EXPECT_EQ(find(kForward, s, int32_t(src.size()), p, len), -1) << len << " " << at;
                EXPECT_EQ(find(kBackward, s, int32_t(src.size()), p, len), -1) << len << " " << at;
                const uint8_t* q = patternPlacer.place(bytes(near), near.size(), align, Flush::After, '-');
                EXPECT_EQ(find(kForward, s, int32_t(src.size()), q, len), 2);
                EXPECT_EQ(find(kBackward, s, int32_t(src.size()), q, len), len + 4);
            }
        }
    }
}

TEST(FindZ, KnownStrings) {
    EXPECT_EQ(findZ(bytes("hello world"), bytes("o")), 4);
    EXPECT_EQ(findZ(bytes("hello world"), bytes("world")), 6);
    EXPECT_EQ(findZ(bytes("hello world"), bytes("")), -1);
    EXPECT_EQ(findZ(bytes(""), bytes("")), -1);
    EXPECT_EQ(findZ(bytes("hello"), bytes("hello!")), -1);
    const uint8_t afterZero[] = {'a', 'b', 0, 'c', 0};
    EXPECT_EQ(findZ(afterZero, bytes("c")), -1);
}

// Every export against the reference: every source length 0..300 at every
// alignment, on both sides of a guard page, with patterns of random length
// and alignment, also flush against a guard page. The sources use two or
// three letters so that candidates pass the screens often; the patterns are
// cut from the source and sometimes changed in one byte, which makes
// near-matches.
TEST(Find, RandomAgainstReference) {
    std::mt19937 rng(20261222);
    Placer srcPlacer(1 << 20), patternPlacer(1024);
    std::vector<uint8_t> s, p;
    auto check = [&](int32_t srcLen, size_t srcAlign, Flush srcSide) {
        s.resize(size_t(srcLen) + 1);
        const int mode = int(rng() % 3);
        for (int32_t i = 0; i < srcLen; ++i) {
            if (mode == 0) s[size_t(i)] = uint8_t('a' + rng() % 2);
            else if (mode == 1) s[size_t(i)] = rng() % 16 ? 'a' : 'b';
            else s[size_t(i)] = uint8_t('a' + rng() % 3);
        }
        s[size_t(srcLen)] = 0;
        const int32_t maxPattern = std::min(srcLen + 2, rng() % 4 ? 24 : 130);
        const int32_t patternLen = int32_t(rng() % uint32_t(maxPattern + 1));
        p.resize(size_t(patternLen) + 1);
        const int32_t from = srcLen >= patternLen ? int32_t(rng() % uint32_t(srcLen - patternLen + 1)) : 0;
        for (int32_t i = 0; i < patternLen; ++i)
            p[size_t(i)] = from + i < srcLen ? s[size_t(from + i)] : uint8_t('a');
        if (patternLen && rng() % 3 == 0) p[rng() % size_t(patternLen)] ^= 3;
        p[size_t(patternLen)] = 0;

        const size_t patternAlign = rng() % 16;
        const Flush patternSide = rng() % 2 ? Flush::Before : Flush::After;
        const uint8_t* sp = srcPlacer.place(s.data(), size_t(srcLen), srcAlign, srcSide, 'a');
        const uint8_t* pp = patternPlacer.place(p.data(), size_t(patternLen), patternAlign, patternSide, 'a');
        const int32_t forward = ref::find(s.data(), srcLen, p.data(), patternLen);
        EXPECT_EQ(find(kForward, sp, srcLen, pp, patternLen), forward)
            << "srcLen " << srcLen << " patternLen " << patternLen << " align " << srcAlign;
        EXPECT_EQ(find(kBackward, sp, srcLen, pp, patternLen),
                  ref::findRev(s.data(), srcLen, p.data(), patternLen))
            << "srcLen " << srcLen << " patternLen " << patternLen << " align " << srcAlign;
        // With their terminators, flush against the page after them.
        sp = srcPlacer.place(s.data(), size_t(srcLen) + 1, srcAlign, srcSide, 'a');
        pp = patternPlacer.place(p.data(), size_t(patternLen) + 1, patternAlign, patternSide, 'a');
        EXPECT_EQ(findZ(sp, pp), forward) << "srcLen " << srcLen << " patternLen " << patternLen;
    };
    testsupport::forEachPlacement(check);
}

// Long sources whose first stretch makes the pattern's first byte rare and
// whose second makes it common, so the main loops see both kinds of trip;
// matches and near-matches are sprinkled over both stretches.
TEST(Find, LongSourcesWhereTheFirstByteTurnsCommon) {
    std::mt19937 rng(99);
    Placer placer(1 << 17);
    const std::string pattern = "xyzzy-plugh";
    std::string near = pattern;
    near.back() = '!';
    for (int round = 0; round < 24; ++round) {
        const size_t rareLen = (rng() % 16) * 1024 + rng() % 64;
        const size_t commonLen = (rng() % 48) * 1024 + rng() % 64;
        std::string s;
        for (size_t i = 0; i < rareLen; ++i) s += char(rng() % 300 == 0 ? 'x' : 'a' + rng() % 20);
        for (size_t i = 0; i < commonLen; ++i) s += char(rng() % 3 == 0 ? 'x' : 'a' + rng() % 20);
        for (int k = int(rng() % 4); k > 0; --k) {
            const std::string& piece = rng() % 2 ? pattern : near;
            s.replace(rng() % (s.size() - piece.size()), piece.size(), piece);
        }
        const size_t align = rng() % 16;
        const uint8_t* sp =
            placer.place(bytes(s), s.size(), align, round % 2 ? Flush::Before : Flush::After, 'x');
        const int32_t n = int32_t(s.size()), m = int32_t(pattern.size());
        EXPECT_EQ(find(kForward, sp, n, bytes(pattern), m), ref::find(bytes(s), n, bytes(pattern), m))
            << "round " << round;
        EXPECT_EQ(find(kBackward, sp, n, bytes(pattern), m), ref::findRev(bytes(s), n, bytes(pattern), m))
            << "round " << round;
    }
}

// One match at every position of a source in which the pattern's first byte
// is everywhere: whichever trip of the main loops a match falls in, before
// or after they change how they screen, it is found.
TEST(Find, OneMatchAtEveryPositionOfASourceOfOneLetter) {
    Placer placer(4096);
    std::string s(4000, 'x');
    const uint8_t pattern[] = {'x', 'y'};
    for (int32_t k = 0; k + 1 < int32_t(s.size()); ++k) {
        s[size_t(k) + 1] = 'y';
        const uint8_t* sp = placer.place(bytes(s), s.size(), size_t(k) % 16, Flush::After, 'x');
        EXPECT_EQ(find(kForward, sp, int32_t(s.size()), pattern, 2), k);
        EXPECT_EQ(find(kBackward, sp, int32_t(s.size()), pattern, 2), k);
        s[size_t(k) + 1] = 'x';
    }
}

// Zero-terminated sources whose terminator is the last byte before an
// inaccessible page, at every length up to 300 (every alignment), and long
// ones that cross pages, with patterns flush against a guard page too: the
// match at the end, near-matches, no match; patterns short, long, and
// longer than a page.
TEST(FindZ, StringsFlushAgainstAGuardPage) {
    GuardedBuffer srcBuf(3 * 4096 + 512, Flush::After);
    GuardedBuffer patternBuf(6000, Flush::After);
    std::mt19937 rng(5);
    auto check = [&](size_t len, size_t patternLen) {
        std::string text(len, 'a');
        for (auto& c : text) c = char('a' + rng() % 3);
        std::string pattern = text.substr(len >= patternLen ? len - patternLen : 0, patternLen);
        if (rng() % 3 == 0 && !pattern.empty()) pattern[rng() % pattern.size()] = 'd';
        uint8_t* z = srcBuf.data() + srcBuf.size() - len - 1;
        std::memcpy(z, text.data(), len);
        z[len] = 0;
        uint8_t* q = patternBuf.data() + patternBuf.size() - pattern.size() - 1;
        std::memcpy(q, pattern.data(), pattern.size());
        q[pattern.size()] = 0;
        EXPECT_EQ(findZ(z, q), ref::find(bytes(text), int32_t(len), bytes(pattern), int32_t(pattern.size())))
            << "len " << len << " pattern " << pattern.size();
    };
    for (size_t len = 0; len <= 300; ++len)
        for (size_t patternLen : {1, 2, 3, 16, 17, 40, 100})
            if (patternLen <= len + 1) check(len, patternLen);
    for (size_t len : {4095, 4096, 4097, 8191, 8300, 3 * 4096 + 400})
        for (size_t patternLen : {2, 7, 64, 200, 4100, 5000})
            for (int round = 0; round < 3; ++round) check(len, patternLen);
}

// Sources in heap blocks of exactly their size: under the address sanitizer
// the bytes after them are poisoned, and reading them from instrumented code
// would be reported.
TEST(FindZ, StringsInExactHeapBlocks) {
    const uint8_t* patterns[] = {bytes("x"), bytes("ab"), bytes("abcabcabcabcabcabx")};
    for (int32_t len = 0; len <= 200; ++len) {
        std::vector<uint8_t> z(size_t(len) + 1);
        for (int32_t i = 0; i < len; ++i) z[size_t(i)] = uint8_t("abc"[i % 3]);
        z[size_t(len)] = 0;
        for (const uint8_t* p : patterns) {
            const int32_t m = int32_t(std::strlen(reinterpret_cast<const char*>(p)));
            EXPECT_EQ(findZ(z.data(), p), ref::find(z.data(), len, p, m)) << "len " << len;
        }
    }
}
