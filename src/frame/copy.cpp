// Block copy and move.
//
// Both kernels store with aligned 16-byte stores in their main loops and never
// touch a byte outside [src, src + len) or [dst, dst + len). Within every piece
// and block all loads come before the stores, which is what lets the move
// kernel handle overlapping ranges in either direction.
#include "frame/copy.h"

#include <cpuid.h>
#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstddef>
#include <cstring>

#include "frame/simd.h"

namespace nemch {

namespace {

using namespace simd;

// ---- Loads and stores ------------------------------------------------------

inline void storeStreaming(uint8_t* p, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), v); }

// 16 bytes gathered from two 8-byte loads.
inline __m128i load16By8(const uint8_t* p) {
    const __m128i lo = _mm_cvtsi64_si128(static_cast<int64_t>(loadUint64(p)));
    const __m128i hi = _mm_cvtsi64_si128(static_cast<int64_t>(loadUint64(p + 8)));
    return _mm_unpacklo_epi64(lo, hi);
}

// 16 bytes gathered from four 4-byte loads (aligned when p is 4-aligned).
inline __m128i load16By4(const uint8_t* p) {
    const __m128i a = loadLow4(p);
    const __m128i b = loadLow4(p + 4);
    const __m128i c = loadLow4(p + 8);
    const __m128i d = loadLow4(p + 12);
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
}

inline uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Reads one byte so that its cache line is brought in; the value is unused.
inline void touch(const uint8_t* p) { static_cast<void>(*reinterpret_cast<const volatile uint8_t*>(p)); }

// ---- Pieces: every load of a piece happens before its first store ----------

inline void copy1(const uint8_t* s, uint8_t* d) { d[0] = s[0]; }
inline void copy2(const uint8_t* s, uint8_t* d) { storeUint16(d, loadUint16(s)); }
inline void copy4(const uint8_t* s, uint8_t* d) { storeUint32(d, loadUint32(s)); }
inline void copy8(const uint8_t* s, uint8_t* d) { storeUint64(d, loadUint64(s)); }

inline void copy16By8(const uint8_t* s, uint8_t* d) {
    const uint64_t a = loadUint64(s), b = loadUint64(s + 8);
    storeUint64(d, a);
    storeUint64(d + 8, b);
}

inline void copy32By8(const uint8_t* s, uint8_t* d) {
    const uint64_t a = loadUint64(s), b = loadUint64(s + 8);
    const uint64_t c = loadUint64(s + 16), e = loadUint64(s + 24);
    storeUint64(d, a);
    storeUint64(d + 8, b);
    storeUint64(d + 16, c);
    storeUint64(d + 24, e);
}

inline void copy16Aligned(const uint8_t* s, uint8_t* d) { storeAligned(d, loadAligned(s)); }

inline void copy32Aligned(const uint8_t* s, uint8_t* d) {
    const __m128i a = loadAligned(s), b = loadAligned(s + 16);
    storeAligned(d, a);
    storeAligned(d + 16, b);
}

inline void copy64Aligned(const uint8_t* s, uint8_t* d) {
    const __m128i a = loadAligned(s), b = loadAligned(s + 16);
    const __m128i c = loadAligned(s + 32), e = loadAligned(s + 48);
    storeAligned(d, a);
    storeAligned(d + 16, b);
    storeAligned(d + 32, c);
    storeAligned(d + 48, e);
}

// Destination aligned, source anywhere.
inline void copy64ToAligned(const uint8_t* s, uint8_t* d) {
    const __m128i a = loadUnaligned(s), b = loadUnaligned(s + 16);
    const __m128i c = loadUnaligned(s + 32), e = loadUnaligned(s + 48);
    storeAligned(d, a);
    storeAligned(d + 16, b);
    storeAligned(d + 32, c);
    storeAligned(d + 48, e);
}

// ---- Short ranges (fewer than 64 bytes) ------------------------------------

// Pieces of 32, 16, 8 and 4 bytes from the front by the bits of n, then the
// last 1 to 3 bytes one at a time from the end backwards.
void copyShort(const uint8_t* s, uint8_t* d, size_t n) {
    if (n & 32) { copy32By8(s, d); s += 32; d += 32; }
    if (n & 16) { copy16By8(s, d); s += 16; d += 16; }
    if (n & 8) { copy8(s, d); s += 8; d += 8; }
    if (n & 4) { copy4(s, d); s += 4; d += 4; }
    const size_t rest = n & 3;
    if (rest >= 3) d[2] = s[2];
    if (rest >= 2) d[1] = s[1];
    if (rest >= 1) d[0] = s[0];
}

// Pieces of 32, 16, 8, 4, 2 and 1 bytes from the front by the bits of n.
void moveShortForward(const uint8_t* s, uint8_t* d, size_t n) {
    if (n & 32) { copy32By8(s, d); s += 32; d += 32; }
    if (n & 16) { copy16By8(s, d); s += 16; d += 16; }
    if (n & 8) { copy8(s, d); s += 8; d += 8; }
    if (n & 4) { copy4(s, d); s += 4; d += 4; }
    if (n & 2) { copy2(s, d); s += 2; d += 2; }
    if (n & 1) copy1(s, d);
}

// Pieces of 1, 2, 4, 8, 16 and 32 bytes from the end by the bits of n.
void moveShortBackward(const uint8_t* s, uint8_t* d, size_t n) {
    const uint8_t* se = s + n;
    uint8_t* de = d + n;
    if (n & 1) { se -= 1; de -= 1; copy1(se, de); }
    if (n & 2) { se -= 2; de -= 2; copy2(se, de); }
    if (n & 4) { se -= 4; de -= 4; copy4(se, de); }
    if (n & 8) { se -= 8; de -= 8; copy8(se, de); }
    if (n & 16) { se -= 16; de -= 16; copy16By8(se, de); }
    if (n & 32) { se -= 32; de -= 32; copy32By8(se, de); }
}

// ---- Both ranges 16-byte aligned -------------------------------------------

// 64-byte blocks from the front, then 32, 16, 8, 4, 2 and 1 bytes.
void copyAlignedForward(const uint8_t* s, uint8_t* d, size_t n) {
    for (; n >= 64; n -= 64, s += 64, d += 64) copy64Aligned(s, d);
    if (n & 32) { copy32Aligned(s, d); s += 32; d += 32; }
    if (n & 16) { copy16Aligned(s, d); s += 16; d += 16; }
    if (n & 8) { copy8(s, d); s += 8; d += 8; }
    if (n & 4) { copy4(s, d); s += 4; d += 4; }
    if (n & 2) { copy2(s, d); s += 2; d += 2; }
    if (n & 1) copy1(s, d);
}

// 1, 2, 4, 8, 16 and 32 bytes from the end, which leaves a multiple of 64 that
// ends on an aligned address, then 64-byte blocks from the end down.
void copyAlignedBackward(const uint8_t* s, uint8_t* d, size_t n) {
    const uint8_t* se = s + n;
    uint8_t* de = d + n;
    if (n & 1) { se -= 1; de -= 1; copy1(se, de); }
    if (n & 2) { se -= 2; de -= 2; copy2(se, de); }
    if (n & 4) { se -= 4; de -= 4; copy4(se, de); }
    if (n & 8) { se -= 8; de -= 8; copy8(se, de); }
    if (n & 16) { se -= 16; de -= 16; copy16Aligned(se, de); }
    if (n & 32) { se -= 32; de -= 32; copy32Aligned(se, de); }
    while (de != d) {
        se -= 64;
        de -= 64;
        copy64Aligned(se, de);
    }
}

// A load soon after a store to an address 4 KiB apart (same low 12 bits) is
// falsely taken to depend on it. Going forwards, the loads run ahead of the
// stores by d = (src mod 4096) - (dst mod 4096) bytes modulo 4096; when that
// lead is small the recent stores sit just below the next loads' 4 KiB
// images, so the copy runs forwards only then and backwards otherwise.
bool forwardAvoidsAliasing(const uint8_t* s, const uint8_t* d) {
    const int64_t diff = static_cast<int64_t>(address(s) & 4095) - static_cast<int64_t>(address(d) & 4095);
    return (diff >= 1 && diff <= 160) || diff < -3936;
}

void copyBothAligned(const uint8_t* s, uint8_t* d, size_t n) {
    if (forwardAvoidsAliasing(s, d)) {
        copyAlignedForward(s, d, n);
    } else {
        copyAlignedBackward(s, d, n);
    }
}

// ---- Destination aligned, source not ---------------------------------------

// 64-byte blocks of unaligned loads and aligned stores, the rest short.
void copyUnalignedSource(const uint8_t* s, uint8_t* d, size_t n) {
    for (; n >= 64; n -= 64, s += 64, d += 64) copy64ToAligned(s, d);
    copyShort(s, d, n);
}

// Source at offset Shift (4, 8 or 12) modulo 16: after one unaligned 16-byte
// piece, every destination block is built from aligned source loads joined by
// a byte shift. The load at a + 64 is carried over as the next block's first.
// A block is made only while 96 source bytes remain, which keeps the last
// aligned load (ending 80 - Shift bytes after s) inside the source.
template <int Shift>
void copyShiftedSource(const uint8_t* s, uint8_t* d, size_t n) {
    storeAligned(d, loadUnaligned(s));
    s += 16;
    d += 16;
    n -= 16;
    const uint8_t* a = s - Shift;
    __m128i x0 = loadAligned(a);
    for (; n >= 96; n -= 64, a += 64, s += 64, d += 64) {
        const __m128i x1 = loadAligned(a + 16);
        const __m128i x2 = loadAligned(a + 32);
        const __m128i x3 = loadAligned(a + 48);
        const __m128i x4 = loadAligned(a + 64);
        storeAligned(d, _mm_alignr_epi8(x1, x0, Shift));
        storeAligned(d + 16, _mm_alignr_epi8(x2, x1, Shift));
        storeAligned(d + 32, _mm_alignr_epi8(x3, x2, Shift));
        storeAligned(d + 48, _mm_alignr_epi8(x4, x3, Shift));
        x0 = x4;
    }
    copyUnalignedSource(s, d, n);
}

void copyToAligned(const uint8_t* s, uint8_t* d, size_t n) {
    switch (misalignment16(s)) {
        case 0: copyBothAligned(s, d, n); break;
        case 4: copyShiftedSource<4>(s, d, n); break;
        case 8: copyShiftedSource<8>(s, d, n); break;
        case 12: copyShiftedSource<12>(s, d, n); break;
        default: copyUnalignedSource(s, d, n); break;
    }
}

// ---- Streaming (destination aligned) ---------------------------------------

constexpr size_t kStreamTestMin = size_t{1} << 20;
constexpr size_t kStreamBlock = size_t{256} << 10;
constexpr size_t kLine = 64;

void streamUnits(const uint8_t* s, uint8_t* d, size_t units) {
    for (; units >= 4; units -= 4, s += 64, d += 64) {
        const __m128i a = loadUnaligned(s), b = loadUnaligned(s + 16);
        const __m128i c = loadUnaligned(s + 32), e = loadUnaligned(s + 48);
        storeStreaming(d, a);
        storeStreaming(d + 16, b);
        storeStreaming(d + 32, c);
        storeStreaming(d + 48, e);
    }
    for (; units; --units, s += 16, d += 16) storeStreaming(d, loadUnaligned(s));
}

// Each 256 KiB block of the source is read into the cache one byte per line,
// front to back, then copied with non-temporal stores. The rest is touched
// from its end towards its start, streamed in 16-byte units, fenced, and its
// last 0 to 15 bytes copied normally.
void copyStreaming(const uint8_t* s, uint8_t* d, size_t n) {
    for (; n >= kStreamBlock; n -= kStreamBlock, s += kStreamBlock, d += kStreamBlock) {
        for (size_t i = 0; i < kStreamBlock; i += kLine) touch(s + i);
        streamUnits(s, d, kStreamBlock / 16);
    }
    for (size_t i = n; i >= kLine; i -= kLine) touch(s + i - 1);
    if (n) touch(s);
    const size_t whole = n & ~size_t{15};
    streamUnits(s, d, whole / 16);
    _mm_sfence();
    copyShort(s + whole, d + whole, n & 15);
}

// The copy kernel; threshold() gives the streaming threshold (0: none) and is
// called only when 1 MiB or more remain with an aligned destination.
template <class Threshold>
void copyKernel(const uint8_t* s, uint8_t* d, size_t n, Threshold threshold) {
    if (n < 64) {
        copyShort(s, d, n);
        return;
    }
    const auto streams = [&](size_t remaining) {
        if (remaining < kStreamTestMin) return false;
        const int64_t t = threshold();
        return t > 0 && static_cast<int64_t>(remaining) >= t;
    };
    if (!isAligned16(d)) {
        // Up to 15 bytes are written twice: once here, once by the rest.
        storeUnaligned(d, loadUnaligned(s));
        const size_t step = 16 - misalignment16(d);
        s += step;
        d += step;
        n -= step;
        if (n < 64) {
            copyShort(s, d, n);
            return;
        }
        if (isAligned16(s)) {
            copyBothAligned(s, d, n);
            return;
        }
    }
    if (streams(n)) {
        copyStreaming(s, d, n);
        return;
    }
    copyToAligned(s, d, n);
}

// ---- Move: destination alignment and 32-byte blocks -------------------------

// Two registers from 32 source bytes, loaded as the source's alignment allows.
enum class SourceLoads { Aligned16, By4, By8 };

SourceLoads sourceLoadsFor(const uint8_t* s) {
    switch (misalignment16(s)) {
        case 0: return SourceLoads::Aligned16;
        case 4:
        case 12: return SourceLoads::By4;
        default: return SourceLoads::By8;
    }
}

template <SourceLoads kind>
inline __m128i loadForMove(const uint8_t* s) {
    if constexpr (kind == SourceLoads::Aligned16) {
        return loadAligned(s);
    } else if constexpr (kind == SourceLoads::By4) {
        return load16By4(s);
    } else {
        return load16By8(s);
    }
}

template <SourceLoads kind>
inline void move32(const uint8_t* s, uint8_t* d) {
    const __m128i a = loadForMove<kind>(s), b = loadForMove<kind>(s + 16);
    storeAligned(d, a);
    storeAligned(d + 16, b);
}

template <SourceLoads kind>
void move32BlocksForward(const uint8_t* s, uint8_t* d, size_t blocks) {
    for (; blocks; --blocks, s += 32, d += 32) move32<kind>(s, d);
}

template <SourceLoads kind>
void move32BlocksBackward(const uint8_t* se, uint8_t* de, size_t blocks) {
    for (; blocks; --blocks) {
        se -= 32;
        de -= 32;
        move32<kind>(se, de);
    }
}

// The destination is aligned by 1, 2, 4 and 8 bytes from the front, then
// 32-byte blocks, then 16, 8, 4, 2 and 1 bytes. n is at least 64.
void moveForwardAligningDestination(const uint8_t* s, uint8_t* d, size_t n) {
    if (address(d) & 1) { copy1(s, d); s += 1; d += 1; n -= 1; }
    if (address(d) & 2) { copy2(s, d); s += 2; d += 2; n -= 2; }
    if (address(d) & 4) { copy4(s, d); s += 4; d += 4; n -= 4; }
    if (address(d) & 8) { copy8(s, d); s += 8; d += 8; n -= 8; }
    const size_t blocks = n / 32;
    switch (sourceLoadsFor(s)) {
        case SourceLoads::Aligned16: move32BlocksForward<SourceLoads::Aligned16>(s, d, blocks); break;
        case SourceLoads::By4: move32BlocksForward<SourceLoads::By4>(s, d, blocks); break;
        case SourceLoads::By8: move32BlocksForward<SourceLoads::By8>(s, d, blocks); break;
    }
    s += blocks * 32;
    d += blocks * 32;
    if (n & 16) { storeAligned(d, load16By8(s)); s += 16; d += 16; }
    if (n & 8) { copy8(s, d); s += 8; d += 8; }
    if (n & 4) { copy4(s, d); s += 4; d += 4; }
    if (n & 2) { copy2(s, d); s += 2; d += 2; }
    if (n & 1) copy1(s, d);
}

// The mirror image: the destination's end is aligned by 1, 2, 4 and 8 bytes
// from the end, then 32-byte blocks downwards, then 16, 8, 4, 2 and 1 bytes.
void moveBackwardAligningDestination(const uint8_t* s, uint8_t* d, size_t n) {
    const uint8_t* se = s + n;
    uint8_t* de = d + n;
    if (address(de) & 1) { se -= 1; de -= 1; n -= 1; copy1(se, de); }
    if (address(de) & 2) { se -= 2; de -= 2; n -= 2; copy2(se, de); }
    if (address(de) & 4) { se -= 4; de -= 4; n -= 4; copy4(se, de); }
    if (address(de) & 8) { se -= 8; de -= 8; n -= 8; copy8(se, de); }
    const size_t blocks = n / 32;
    switch (sourceLoadsFor(se)) {
        case SourceLoads::Aligned16: move32BlocksBackward<SourceLoads::Aligned16>(se, de, blocks); break;
        case SourceLoads::By4: move32BlocksBackward<SourceLoads::By4>(se, de, blocks); break;
        case SourceLoads::By8: move32BlocksBackward<SourceLoads::By8>(se, de, blocks); break;
    }
    se -= blocks * 32;
    de -= blocks * 32;
    if (n & 16) { se -= 16; de -= 16; storeAligned(de, load16By8(se)); }
    if (n & 8) { se -= 8; de -= 8; copy8(se, de); }
    if (n & 4) { se -= 4; de -= 4; copy4(se, de); }
    if (n & 2) { se -= 2; de -= 2; copy2(se, de); }
    if (n & 1) { se -= 1; de -= 1; copy1(se, de); }
}

// ---- Cache size from CPUID leaf 2 -------------------------------------------

// The processor family whose leaf-2 cache descriptors the table below lists.
constexpr char kLeaf2VendorId[12] = {'G', 'e', 'n', 'u', 'i', 'n', 'e', 'I', 'n', 't', 'e', 'l'};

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

}  // namespace

namespace detail {

void copyBytesKernel(const uint8_t* src, uint8_t* dst, int32_t len, int64_t streamThreshold) {
    copyKernel(src, dst, static_cast<size_t>(len), [streamThreshold] { return streamThreshold; });
}

void moveBytesKernel(const uint8_t* src, uint8_t* dst, int32_t len) {
    const size_t n = static_cast<size_t>(len);
    if (src == dst) return;
    const bool backward = address(src) < address(dst);
    if (n < 64) {
        if (backward) {
            moveShortBackward(src, dst, n);
        } else {
            moveShortForward(src, dst, n);
        }
    } else if (isAligned16(src) && isAligned16(dst)) {
        if (backward) {
            copyAlignedBackward(src, dst, n);
        } else {
            copyAlignedForward(src, dst, n);
        }
    } else if (backward) {
        moveBackwardAligningDestination(src, dst, n);
    } else {
        moveForwardAligningDestination(src, dst, n);
    }
}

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

int64_t streamingThreshold() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx) || eax < 2) return 0;
    char vendor[12];
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    if (std::memcmp(vendor, kLeaf2VendorId, sizeof vendor) != 0) return 0;
    __cpuid(2, eax, ebx, ecx, edx);
    return cacheThresholdFromLeaf2(eax, ebx, ecx, edx);
}

}  // namespace detail

Status copyBytes(const uint8_t* src, uint8_t* dst, int32_t len) {
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    copyKernel(src, dst, static_cast<size_t>(len), detail::streamingThreshold);
    return StatusOk;
}

Status moveBytes(const uint8_t* src, uint8_t* dst, int32_t len) {
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    detail::moveBytesKernel(src, dst, len);
    return StatusOk;
}

}  // namespace nemch
