// A stand-in for the core library, for tests: it answers the feature query as
// the test asks and counts the calls. It takes the real library's file name,
// so the library under test loads it instead of the real one.
#include "fakecore.h"

namespace {
int32_t gAnswer = 0;
int64_t gCalls = 0;
uint64_t gLastMask = 0;
}  // namespace

extern "C" FAKECORE_API int32_t ownGetFeature(uint64_t mask) {
    ++gCalls;
    gLastMask = mask;
    return gAnswer;
}

extern "C" FAKECORE_API void fakeCoreSetAnswer(int32_t answer) { gAnswer = answer; }
extern "C" FAKECORE_API int64_t fakeCoreCalls(void) { return gCalls; }
extern "C" FAKECORE_API uint64_t fakeCoreLastMask(void) { return gLastMask; }
extern "C" FAKECORE_API void fakeCoreReset(void) {
    gCalls = 0;
    gLastMask = 0;
}
