// Cache sizes from the processor identification instruction.
//
// Every answer is read afresh: the library keeps no state between calls.
// Each CPUID is a serialising instruction, and under a hypervisor it traps
// (several microseconds each), so the walk asks no leaf it does not need.
#include "frame/cache_info.h"

#include <cpuid.h>

#include <cstring>

namespace nemch {

namespace {

using detail::CpuidReader;
using detail::CpuidRegs;

CpuidRegs readCpuid(uint32_t leaf, uint32_t subleaf) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(leaf, subleaf, eax, ebx, ecx, edx);
    return {eax, ebx, ecx, edx};
}

enum class Vendor { Intel, Amd, Other };

Vendor vendorOf(const CpuidRegs& leaf0) {
    char id[12];
    std::memcpy(id, &leaf0.ebx, 4);
    std::memcpy(id + 4, &leaf0.edx, 4);
    std::memcpy(id + 8, &leaf0.ecx, 4);
    if (std::memcmp(id, "GenuineIntel", 12) == 0) return Vendor::Intel;
    // Hygon's processors describe their caches in AMD's leaves.
    if (std::memcmp(id, "AuthenticAMD", 12) == 0 || std::memcmp(id, "HygonGenuine", 12) == 0)
        return Vendor::Amd;
    return Vendor::Other;
}

// ---- Leaf 2: one-byte cache descriptors --------------------------------------

struct CacheDescriptor {
    uint8_t descriptor;
    uint8_t sizeCode;  // size = (code >> 4) << ((code & 15) + 18) bytes
};

// Largest first; the first entry the processor reports gives the size. The
// zero descriptor ends the table.
constexpr CacheDescriptor kCacheDescriptors[] = {
    {0xEC, 0xC3},                                                          // 24 MiB
    {0xEB, 0x93},                                                          // 18 MiB
    {0x4D, 0x16},                                                          // 16 MiB
    {0xEA, 0x34}, {0x4C, 0x34},                                            // 12 MiB
    {0xE4, 0x15}, {0xDE, 0x15}, {0x4B, 0x15}, {0x47, 0x15},                // 8 MiB
    {0x4E, 0x33}, {0x4A, 0x33},                                            // 6 MiB
    {0xE3, 0x14}, {0xDD, 0x14}, {0xD8, 0x14}, {0x49, 0x14}, {0x29, 0x14},  // 4 MiB
    {0x46, 0x14},
    {0x48, 0x32},                                                          // 3 MiB
    {0xE2, 0x13}, {0xDC, 0x13}, {0xD7, 0x13}, {0xD2, 0x13}, {0x25, 0x13},  // 2 MiB
    {0x7D, 0x13}, {0x85, 0x13}, {0x45, 0x13},
    {0xD6, 0x12}, {0xD1, 0x12}, {0x23, 0x12}, {0x87, 0x12}, {0x7C, 0x12},  // 1 MiB
    {0x78, 0x12}, {0x84, 0x12}, {0x44, 0x12},
    {0xD0, 0x11}, {0x22, 0x11}, {0x7B, 0x11}, {0x80, 0x11}, {0x86, 0x11},  // 512 KiB
    {0x3E, 0x11}, {0x7F, 0x11}, {0x83, 0x11}, {0x43, 0x11},
    {0x00, 0x00},
};

// ---- Leaves that list the caches one subleaf each ----------------------------

// No processor lists more than a handful of caches; the bound only keeps a
// malformed answer from making the walk long.
constexpr uint32_t kMaxCacheSubleaves = 16;

inline uint32_t cacheLevel(const CpuidRegs& r) { return (r.eax >> 5) & 7; }

// The largest cache that leaf (4 or 0x8000001D) lists, or 0. The caches are
// listed from the first level up, and a cache of a higher level is never
// smaller than one of a lower level. So when subleaf 3 describes a cache of
// the third level or above (as on every processor with a third level), the
// largest is that one or one listed after it, and subleaves 0 to 2 need not
// be asked; otherwise the whole list is walked.
int64_t largestListedCache(CpuidReader cpuid, uint32_t leaf) {
    const CpuidRegs third = cpuid(leaf, 3);
    int64_t largest = 0;
    for (uint32_t sub = cacheLevel(third) >= 3 ? 3 : 0; sub < kMaxCacheSubleaves; ++sub) {
        const int64_t size = detail::cacheSizeFromCacheLeaf(sub == 3 ? third : cpuid(leaf, sub));
        if (size == 0) break;
        if (size > largest) largest = size;
    }
    return largest;
}

int64_t intelThreshold(CpuidReader cpuid, uint32_t maxLeaf) {
    if (maxLeaf >= 2) {
        const CpuidRegs r = cpuid(2, 0);
        if (const int64_t t = detail::cacheThresholdFromLeaf2(r.eax, r.ebx, r.ecx, r.edx)) return t;
    }
    if (maxLeaf >= 4) return largestListedCache(cpuid, 4) / 2;
    return 0;
}

constexpr uint32_t kTopologyExtensions = 1u << 22;  // leaf 0x80000001, ecx

// Leaf 0x80000001 exists on every processor with the 64-bit mode (its flag is
// there), and the topology extensions it reports include leaf 0x8000001D.
int64_t amdThreshold(CpuidReader cpuid) {
    if (cpuid(0x80000001u, 0).ecx & kTopologyExtensions) {
        if (const int64_t largest = largestListedCache(cpuid, 0x8000001Du)) return largest / 2;
    }
    if (cpuid(0x80000000u, 0).eax >= 0x80000006u) {
        const CpuidRegs r = cpuid(0x80000006u, 0);
        return detail::largestCacheFromAmdLeaf6(r.ecx, r.edx) / 2;
    }
    return 0;
}

}  // namespace

namespace detail {

int64_t cacheThresholdFromLeaf2(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) {
    if ((eax & 0xFF) != 1) return 0;
    // The low byte of eax is the iteration count, not a descriptor; a register
    // with bit 31 set holds no descriptors.
    bool present[256] = {};
    const uint32_t regs[4] = {eax & 0xFFFFFF00u, ebx, ecx, edx};
    for (uint32_t r : regs) {
        if (r & 0x80000000u) continue;
        for (int shift = 0; shift < 32; shift += 8) present[(r >> shift) & 0xFF] = true;
    }
    for (const CacheDescriptor* e = kCacheDescriptors; e->descriptor != 0; ++e) {
        if (present[e->descriptor]) {
            const int64_t size = static_cast<int64_t>(e->sizeCode >> 4) << ((e->sizeCode & 15) + 18);
            return size / 2;
        }
    }
    return 0;
}

int64_t cacheSizeFromCacheLeaf(const CpuidRegs& regs) {
    if ((regs.eax & 0x1F) == 0) return 0;
    const uint64_t ways = ((regs.ebx >> 22) & 0x3FF) + 1;
    const uint64_t partitions = ((regs.ebx >> 12) & 0x3FF) + 1;
    const uint64_t lineSize = (regs.ebx & 0xFFF) + 1;
    const uint64_t sets = uint64_t{regs.ecx} + 1;
    // At most 2^32 bytes per set and 2^32 sets: a malformed answer could
    // reach 2^64, so the product saturates.
    const uint64_t perSet = ways * partitions * lineSize;
    if (sets > static_cast<uint64_t>(INT64_MAX) / perSet) return INT64_MAX;
    return static_cast<int64_t>(perSet * sets);
}

int64_t largestCacheFromAmdLeaf6(uint32_t ecx, uint32_t edx) {
    const int64_t l2 = int64_t{ecx >> 16} << 10;
    const int64_t l3 = int64_t{edx >> 18} << 19;
    return l2 > l3 ? l2 : l3;
}

int64_t streamingThresholdFrom(CpuidReader cpuid) {
    const CpuidRegs leaf0 = cpuid(0, 0);
    switch (vendorOf(leaf0)) {
        case Vendor::Intel: return intelThreshold(cpuid, leaf0.eax);
        case Vendor::Amd: return amdThreshold(cpuid);
        case Vendor::Other: break;
    }
    return 0;
}

}  // namespace detail

int64_t streamingThreshold() { return detail::streamingThresholdFrom(readCpuid); }

}  // namespace nemch
