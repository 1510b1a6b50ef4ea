/*
 * Passes the address of the caller's function object to a new thread through the thread API's void
 * pointer; a trampoline casts it back and calls it. The object is not copied, so the wait before
 * returning is what keeps that pointer valid while the thread runs.
 */
#include "small_stack.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace testsupport {
namespace {

#if defined(_WIN32)
DWORD WINAPI trampoline(LPVOID arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return 0;
}
#else
void* trampoline(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}
#endif

}  // namespace

bool runWithStack(size_t stackBytes, const std::function<void()>& fn) {
    void* arg = const_cast<std::function<void()>*>(&fn);
#if defined(_WIN32)
    // The flag makes stackBytes the reserved size; without it the value would set the initial
    // commit and the reservation could stay larger.
    HANDLE thread = CreateThread(nullptr, stackBytes, trampoline, arg, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
#else
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    // A size that pthreads refuses, such as one below its minimum, ends here before a thread is
    // started.
    const bool ok = pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
                    pthread_create(&thread, &attr, trampoline, arg) == 0;
    pthread_attr_destroy(&attr);
    if (ok) pthread_join(thread, nullptr);
    return ok;
#endif
}

}  // namespace testsupport
