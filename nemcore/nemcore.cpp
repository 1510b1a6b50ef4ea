// nemcore: the small core library that answers the processor-feature query.
//
// ownGetFeature(mask) is nonzero exactly when every feature bit in the mask is
// supported. Known bits:
//   0x80  SSE4.2 (CPUID leaf 1, ecx bit 20)
// A mask with any unknown bit answers 0: support for it cannot be vouched for.
#include <cpuid.h>
#include <cstdint>

#if defined(_WIN32)
#define NEMCORE_EXPORT __declspec(dllexport)
#else
#define NEMCORE_EXPORT __attribute__((visibility("default")))
#endif

namespace {
constexpr uint64_t kSse42 = 0x80;
constexpr uint64_t kKnown = kSse42;

uint64_t readSupportedFeatures() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    uint64_t have = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSE4_2)) have |= kSse42;
    return have;
}

// The processor does not change while the process runs, and CPUID is slow
// (a trap to the hypervisor on virtual machines), so it is read once, when
// the library is loaded.
const uint64_t kSupported = readSupportedFeatures();
}  // namespace

extern "C" NEMCORE_EXPORT int32_t ownGetFeature(uint64_t mask) {
    if (mask & ~kKnown) return 0;
    return (kSupported & mask) == mask ? 1 : 0;
}
