// The processor-feature query, imported from the core library nemcore.
#pragma once
#include <cstdint>

// Nonzero exactly when the processor and operating system support every
// feature in the mask.
// Declared without dllimport: the same objects go into the DLL and into the
// static form that the internal tests link with the fake core library.
extern "C" int32_t ownGetFeature(uint64_t mask);

namespace nemch {
// The SSE4.2 string-compare instructions (explicit-length compares).
inline constexpr uint64_t kFeatureSse42 = 0x80;

// Asked afresh on every call: the library keeps no copy of the answer.
inline bool hasSse42() { return ownGetFeature(kFeatureSse42) != 0; }
}  // namespace nemch
