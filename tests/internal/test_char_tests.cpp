// The matcher's property tests: answers through the per-search category
// cache equal the direct lookups.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "regexp/char_tests.h"

namespace {

TEST(CategoryCache, AnswersAsTheDirectLookup) {
    const uint32_t masks[] = {0x80, 0x81, 0x82, 0x90, 0x87, 0x100, 0x800, 0x2010, 0x2001, 0x1000, 0x200};
    std::mt19937 rng(3);
    nemch::CategoryCache cache;
    cache.ready = false;
    for (int i = 0; i < 200000; ++i) {
        // Mostly a few scripts, so that slots are shared, now and then anything.
        const int32_t bases[] = {0, 0x400, 0x4E00, 0xAC00, 0x1F600, 0x10FFF0};
        int32_t cp = bases[rng() % 6] + static_cast<int32_t>(rng() % 300);
        if (rng() % 50 == 0) cp = static_cast<int32_t>(rng());
        const uint32_t mask = masks[rng() % (sizeof(masks) / sizeof(masks[0]))];
        const bool negated = rng() % 2;
        ASSERT_EQ(nemch::categoryTest(cp, mask, negated, &cache), nemch::categoryTest(cp, mask, negated))
            << std::hex << cp << " mask " << mask << " negated " << negated;
    }
}

}  // namespace
