// The version query and its one constant record.
#include "nemch.h"

namespace nemch {
namespace {
constexpr LibVersion kVersion = {
    2018, 0, 3, 58644, {'q', '3', 0, 0}, 0,
    "nemCH SSE4.2 (q3)", "2018.0.3 (r58644)", "Apr  7 2018",
};
}  // namespace

const LibVersion* nemchGetLibVersion_impl() { return &kVersion; }
}  // namespace nemch
