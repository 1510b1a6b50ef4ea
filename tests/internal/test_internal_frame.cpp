// The static form of the library links and answers like the shared one.
#include <gtest/gtest.h>

#include "nemch.h"

TEST(StaticLibrary, VersionThroughTheStub) {
    ASSERT_NE(nemchGetLibVersion(), nullptr);
    EXPECT_EQ(nemchGetLibVersion()->revision, 58644);
}
