// How much machine stack the matcher may use: the calling thread's stack
// limit, the one place where Linux and Windows differ.
#if defined(_WIN32)
// GetCurrentThreadStackLimits is declared from Windows 8 on.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0602
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0602
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "regexp/match.h"

namespace nemch {

uintptr_t threadStackLow() {
#if defined(_WIN32)
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return static_cast<uintptr_t>(low);
#else
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* addr = nullptr;
    size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return rc == 0 ? reinterpret_cast<uintptr_t>(addr) : 0;
#endif
}

// The matcher passed the provisional floor: ask for the thread's real limit
// once per search, and go on while the stack has room above the margin.
bool stackFloorReached(MatchContext& ctx, uintptr_t address) {
    if (!ctx.stackFloorFinal) {
        ctx.stackFloorFinal = true;
        const uintptr_t low = threadStackLow();
        // Unknown limit: keep the provisional floor.
        if (low != 0) ctx.stackFloor = low + kStackMarginBytes;
        if (address >= ctx.stackFloor) return false;
    }
    ctx.budgetSpent = true;
    return true;
}

}  // namespace nemch
