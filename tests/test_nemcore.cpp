// The real core library (the tests otherwise load the fake one): its answer
// for SSE4.2 matches the processor, and a mask with an unknown bit is refused.
#include <gtest/gtest.h>
#include <cpuid.h>

#include <cstdint>

#include "dynlib.h"

namespace {
using GetFeatureFn = int32_t (*)(uint64_t);

GetFeatureFn realGetFeature() {
#if defined(_WIN32)
    void* lib = testsupport::openLibraryBesideProgram("../core/nemcore.dll");
#else
    void* lib = testsupport::openLibraryBesideProgram("../core/libnemcore.so.1");
#endif
    if (!lib) return nullptr;
    return reinterpret_cast<GetFeatureFn>(testsupport::librarySymbol(lib, "ownGetFeature"));
}
}  // namespace

TEST(CoreLibrary, AnswersLikeTheProcessor) {
    GetFeatureFn getFeature = realGetFeature();
    ASSERT_NE(getFeature, nullptr);
    unsigned eax, ebx, ecx = 0, edx;
    ASSERT_TRUE(__get_cpuid(1, &eax, &ebx, &ecx, &edx));
    const bool sse42 = (ecx & bit_SSE4_2) != 0;
    EXPECT_EQ(getFeature(0x80) != 0, sse42);
    EXPECT_EQ(getFeature(0x80), getFeature(0x80));
    EXPECT_NE(getFeature(0), 0);                  // no feature asked: all present
    EXPECT_EQ(getFeature(0x80 | (1ull << 40)), 0); // an unknown bit is never vouched for
    EXPECT_EQ(getFeature(0x01), 0);
}
