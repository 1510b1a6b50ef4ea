// Control of the fake core library used by the tests.
#pragma once
#include <stdint.h>

#if defined(_WIN32)
#if defined(FAKECORE_BUILDING)
#define FAKECORE_API __declspec(dllexport)
#else
#define FAKECORE_API
#endif
#else
#define FAKECORE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif
// What ownGetFeature answers from now on (0: no SSE4.2, nonzero: SSE4.2).
FAKECORE_API void fakeCoreSetAnswer(int32_t answer);
// Number of ownGetFeature calls since the last reset, and the last mask asked.
FAKECORE_API int64_t fakeCoreCalls(void);
FAKECORE_API uint64_t fakeCoreLastMask(void);
FAKECORE_API void fakeCoreReset(void);
#ifdef __cplusplus
}
#endif
