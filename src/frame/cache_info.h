// The processor's cache sizes, as the block copy needs them to decide when to
// bypass the cache with streaming stores (not exported).
#pragma once
#include <cstdint>

namespace nemch {

// Half the size of the largest cache the processor reports, or 0 where it
// reports none in a form this library reads. Asks the processor afresh on
// every call; nothing is kept between calls.
int64_t streamingThreshold();

namespace detail {

// The four registers of one CPUID answer.
struct CpuidRegs {
    uint32_t eax, ebx, ecx, edx;
};

// Answers CPUID for a leaf and subleaf.
using CpuidReader = CpuidRegs (*)(uint32_t leaf, uint32_t subleaf);

// streamingThreshold with the answers taken from `cpuid`, so that processors
// other than the one running can be described:
//  - GenuineIntel: the descriptors of leaf 2 looked up in the table of known
//    caches; where they name none of them, the caches listed by leaf 4;
//  - AuthenticAMD and HygonGenuine: the caches listed by leaf 0x8000001D
//    when the processor has the topology extensions (leaf 0x80000001),
//    otherwise the second- and third-level sizes of leaf 0x80000006;
//  - any other vendor: 0.
// Leaves beyond the highest one the processor reports are never asked, and
// of a list of caches only the third level and those after it are read
// where there is a third level.
int64_t streamingThresholdFrom(CpuidReader cpuid);

// Half the size of the largest cache among the descriptors of CPUID leaf 2
// (the four registers as the instruction returns them), or 0 when the leaf
// is not in the one-iteration form or names no cache of the table.
int64_t cacheThresholdFromLeaf2(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx);

// The size in bytes of the cache one subleaf of CPUID leaf 4 (or of AMD's
// leaf 0x8000001D, which has the same layout) describes: ways x partitions x
// line size x sets. 0 for the null type that ends the list.
int64_t cacheSizeFromCacheLeaf(const CpuidRegs& regs);

// The larger of the second- and third-level cache sizes in AMD's leaf
// 0x80000006 (ecx bits 31-16 in KiB, edx bits 31-18 in units of 512 KiB).
int64_t largestCacheFromAmdLeaf6(uint32_t ecx, uint32_t edx);

}  // namespace detail
}  // namespace nemch
