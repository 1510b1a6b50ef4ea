/*
 * Finds the directory of the running executable, appends a relative path to it and loads that
 * library, so the result does not depend on the current directory. The returned handle is what
 * symbol lookup takes.
 */
#include "dynlib.h"

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace testsupport {

namespace {
std::string programDirectory() {
#if defined(_WIN32)
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path, n);
    // Keeps the trailing separator so a relative path can be appended directly. With no separator,
    // npos + 1 wraps to 0 and the result is empty.
    return p.substr(0, p.find_last_of("\\/") + 1);
#else
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "./";
    // readlink writes no terminator, so the length has to come from n.
    std::string p(path, static_cast<size_t>(n));
    return p.substr(0, p.find_last_of('/') + 1);
#endif
}
}  // namespace

void* openLibraryBesideProgram(const char* relative) {
    std::string path = programDirectory() + relative;
#if defined(_WIN32)
    for (char& c : path)
        if (c == '/') c = '\\';
    return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void* librarySymbol(void* library, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

}  // namespace testsupport
