// Runs a function on a fresh thread with a stack of a chosen size (pthreads
// on Linux, CreateThread on Windows), for tests of deep recursion.
#pragma once

#include <cstddef>
#include <functional>

namespace testsupport {

// Runs fn on a new thread whose stack is `stackBytes` large and waits for it.
// Returns false when the thread could not be created.
bool runWithStack(size_t stackBytes, const std::function<void()>& fn);

}  // namespace testsupport
