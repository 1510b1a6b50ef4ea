/*
 * Maps whole pages, makes the first and last inaccessible, and places the requested bytes against
 * one of them. The constructor does all the work and aborts when mapping or protection fails, so a
 * constructed buffer always has both guards. The destructor releases the whole mapping, guards
 * included.
 */
#include "guarded.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace testsupport {

size_t pageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

namespace {
void* mapPages(size_t bytes) {
#if defined(_WIN32)
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
#endif
}

void protectNone(void* p, size_t bytes) {
#if defined(_WIN32)
    DWORD old;
    if (!VirtualProtect(p, bytes, PAGE_NOACCESS, &old)) std::abort();
#else
    if (mprotect(p, bytes, PROT_NONE) != 0) std::abort();
#endif
}

void unmapPages(void* p, size_t bytes) {
#if defined(_WIN32)
    (void)bytes;
    VirtualFree(p, 0, MEM_RELEASE);
#else
    munmap(p, bytes);
#endif
}
}  // namespace

GuardedBuffer::GuardedBuffer(size_t size, Flush flush) : size_(size) {
    const size_t page = pageSize();
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes take 2 data pages and 4 mapped
    // pages. A size of 0 leaves the two guards adjacent.
    const size_t dataPages = (size + page - 1) / page;
    // One guard page on each side; the data sits against the requested one.
    mapped_ = (dataPages + 2) * page;
    base_ = mapPages(mapped_);
    if (!base_) std::abort();
    auto* base = static_cast<uint8_t*>(base_);
    protectNone(base, page);
    protectNone(base + (dataPages + 1) * page, page);
    // Only the chosen side is flush; slack from the rounding lies on the other side and stays
    // accessible. For 5000 bytes placed After, data starts at 12288 - 5000 = 7288, so its
    // alignment follows from the size.
    data_ = flush == Flush::Before ? base + page : base + (dataPages + 1) * page - size;
}

GuardedBuffer::~GuardedBuffer() { unmapPages(base_, mapped_); }

}  // namespace testsupport
