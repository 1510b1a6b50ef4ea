// Loading a shared library by path relative to the test program, for tests
// that must reach a library the program is not linked with.
#pragma once

namespace testsupport {
// Opens the library at `relative` (with '/' separators) from the directory of
// the running program; null when it cannot be loaded.
void* openLibraryBesideProgram(const char* relative);
// The address of an exported function of a library opened above, or null.
void* librarySymbol(void* library, const char* name);
}  // namespace testsupport
