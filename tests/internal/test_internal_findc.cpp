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

TEST(MeasureZeroTerminated, LimitOfTheExportsIsTwoToThe31) {
    // Longer strings would not fit the signed 32-bit lengths and positions.
    EXPECT_EQ(nemch::kMaxZeroTerminatedLength, int64_t{2147483647} + 1);
}
