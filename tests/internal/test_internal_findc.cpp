// Measuring zero-terminated strings: the count stops at its limit.
#include <gtest/gtest.h>

#include "guarded.h"
#include "strings/findc.h"

using nemch::detail::measureZeroTerminated;

TEST(MeasureZeroTerminated, StopsAtTheZeroOrAtTheLimit) {
    const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o', 0};
    EXPECT_EQ(measureZeroTerminated(hello, 100), 5);
    EXPECT_EQ(measureZeroTerminated(hello, 6), 5);
    EXPECT_EQ(measureZeroTerminated(hello, 5), 5);  // equal to the limit: too long
    EXPECT_EQ(measureZeroTerminated(hello, 3), 3);
    EXPECT_EQ(measureZeroTerminated(hello + 5, 10), 0);
}

TEST(MeasureZeroTerminated, ReadsNothingBeyondTheLimit) {
    // No zero at all, and a guard page right after the bytes.
    testsupport::GuardedBuffer buf(4096, testsupport::Flush::After);
    for (size_t i = 0; i < buf.size(); ++i) buf.data()[i] = 'a';
    EXPECT_EQ(measureZeroTerminated(buf.data(), 4096), 4096);
    EXPECT_EQ(measureZeroTerminated(buf.data() + 4000, 96), 96);
}

// Limits that end anywhere in a line, at every start offset in a line.
TEST(MeasureZeroTerminated, LimitsInsideALine) {
    testsupport::GuardedBuffer buf(256, testsupport::Flush::After);
    for (size_t i = 0; i < buf.size(); ++i) buf.data()[i] = 'a';
    buf.data()[200] = 0;
    for (int64_t start = 0; start < 64; ++start)
        for (int64_t limit = 0; limit <= 150; ++limit)
            EXPECT_EQ(measureZeroTerminated(buf.data() + start, limit), limit < 200 - start ? limit : 200 - start)
                << "start " << start << " limit " << limit;
}

TEST(MeasureZeroTerminated, LimitOfTheExportsIsTwoToThe31) {
    // Longer strings would not fit the signed 32-bit lengths and positions.
    EXPECT_EQ(nemch::kMaxZeroTerminatedLength, int64_t{2147483647} + 1);
}
