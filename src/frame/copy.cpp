// Block copy and move.
//
// Ranges of up to 128 bytes are copied with loads taken from both ends of the
// range, which overlap in the middle, and all loads come before the first
// store: a handful of instructions whatever the length, and correct for
// overlapping ranges too. Longer ranges keep their first 16 (or 64) and last
// 64 (or 16) bytes in registers, copy 64-byte blocks with unaligned loads and
// aligned stores between them, and store the kept bytes last, so the blocks
// may start at the destination's first 16-byte boundary and end anywhere.
// Copies of at least half the largest cache go around the cache with
// streaming stores. Nothing outside [src, src + len) or [dst, dst + len) is
// ever read or written.
#include "frame/copy.h"

#include <emmintrin.h>

#include <cstddef>

#include "frame/cache_info.h"
#include "frame/simd.h"

namespace nemch {

namespace {

using namespace simd;

inline uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// ---- Up to 128 bytes: pieces from both ends -----------------------------------

// 0 to 64 bytes.
inline void copyUpTo64(const uint8_t* s, uint8_t* d, size_t n) {
    if (n >= 32) {
        const __m128i a = loadUnaligned(s), b = loadUnaligned(s + 16);
        const __m128i c = loadUnaligned(s + n - 32), e = loadUnaligned(s + n - 16);
        storeUnaligned(d, a);
        storeUnaligned(d + 16, b);
        storeUnaligned(d + n - 32, c);
        storeUnaligned(d + n - 16, e);
    } else if (n >= 16) {
        const __m128i a = loadUnaligned(s), b = loadUnaligned(s + n - 16);
        storeUnaligned(d, a);
        storeUnaligned(d + n - 16, b);
    } else {
        copyShortPiece(s, d, n);
    }
}

// 64 to 128 bytes.
inline void copyUpTo128(const uint8_t* s, uint8_t* d, size_t n) {
    const __m128i a0 = loadUnaligned(s), a1 = loadUnaligned(s + 16);
    const __m128i a2 = loadUnaligned(s + 32), a3 = loadUnaligned(s + 48);
    const __m128i b0 = loadUnaligned(s + n - 64), b1 = loadUnaligned(s + n - 48);
    const __m128i b2 = loadUnaligned(s + n - 32), b3 = loadUnaligned(s + n - 16);
    storeUnaligned(d, a0);
    storeUnaligned(d + 16, a1);
    storeUnaligned(d + 32, a2);
    storeUnaligned(d + 48, a3);
    storeUnaligned(d + n - 64, b0);
    storeUnaligned(d + n - 48, b1);
    storeUnaligned(d + n - 32, b2);
    storeUnaligned(d + n - 16, b3);
}

// ---- More than 128 bytes ------------------------------------------------------

// Front to back. The first 16 and the last 64 bytes are loaded before
// anything is stored and stored after the blocks, so the blocks only need to
// cover the bytes from the destination's first 16-byte boundary to 64 bytes
// before its end. Safe for overlapping ranges with dst below src: each block
// is loaded before it is stored, and later blocks are read from above every
// byte stored so far.
void copyLongForward(const uint8_t* s, uint8_t* d, size_t n) {
    const __m128i head = loadUnaligned(s);
    const __m128i t0 = loadUnaligned(s + n - 64), t1 = loadUnaligned(s + n - 48);
    const __m128i t2 = loadUnaligned(s + n - 32), t3 = loadUnaligned(s + n - 16);
    uint8_t* const dEnd = d + n;
    const size_t skip = 16 - misalignment16(d);
    const uint8_t* p = s + skip;
    uint8_t* q = d + skip;
    for (; dEnd - q > 64; p += 64, q += 64) {
        const __m128i a = loadUnaligned(p), b = loadUnaligned(p + 16);
        const __m128i c = loadUnaligned(p + 32), e = loadUnaligned(p + 48);
        storeAligned(q, a);
        storeAligned(q + 16, b);
        storeAligned(q + 32, c);
        storeAligned(q + 48, e);
    }
    storeUnaligned(dEnd - 64, t0);
    storeUnaligned(dEnd - 48, t1);
    storeUnaligned(dEnd - 32, t2);
    storeUnaligned(dEnd - 16, t3);
    storeUnaligned(d, head);
}

// The mirror image, back to front: the first 64 and the last 16 bytes are
// kept, and the blocks run down from the last 16-byte boundary before the
// destination's end. Safe for overlapping ranges with dst above src.
void copyLongBackward(const uint8_t* s, uint8_t* d, size_t n) {
    const __m128i h0 = loadUnaligned(s), h1 = loadUnaligned(s + 16);
    const __m128i h2 = loadUnaligned(s + 32), h3 = loadUnaligned(s + 48);
    const __m128i tail = loadUnaligned(s + n - 16);
    uint8_t* const dEnd = d + n;
    uint8_t* q = dEnd - 1 - misalignment16(dEnd - 1);
    const uint8_t* p = s + (q - d);
    while (q - d > 64) {
        p -= 64;
        q -= 64;
        const __m128i a = loadUnaligned(p), b = loadUnaligned(p + 16);
        const __m128i c = loadUnaligned(p + 32), e = loadUnaligned(p + 48);
        storeAligned(q, a);
        storeAligned(q + 16, b);
        storeAligned(q + 32, c);
        storeAligned(q + 48, e);
    }
    storeUnaligned(d, h0);
    storeUnaligned(d + 16, h1);
    storeUnaligned(d + 32, h2);
    storeUnaligned(d + 48, h3);
    storeUnaligned(dEnd - 16, tail);
}

// A load soon after a store to an address 4 KiB apart (same low 12 bits) is
// falsely taken to depend on it. Going forwards, the stores trail the loads
// by D = (dst - src) mod 4096 bytes of those low bits: a small D puts recent
// stores right where the next loads' 4 KiB images fall, and going backwards
// the same holds for a D just below 4096. Below 2048 the backward direction
// is the one far from trouble.
inline bool backwardAvoidsAliasing(const uint8_t* s, const uint8_t* d) {
    const uintptr_t delta = (address(d) - address(s)) & 4095;
    return delta != 0 && delta < 2048;
}

// Disjoint ranges of more than 128 bytes, cached stores.
void copyLong(const uint8_t* s, uint8_t* d, size_t n) {
    if (backwardAvoidsAliasing(s, d)) {
        copyLongBackward(s, d, n);
    } else {
        copyLongForward(s, d, n);
    }
}

// ---- Streaming --------------------------------------------------------------

constexpr size_t kStreamTestMin = size_t{1} << 20;

inline void storeStreaming(uint8_t* p, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), v); }

// units 16-byte units with unaligned loads and streaming stores (d aligned).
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

// n >= 64. The streaming stores start at the destination's first 16-byte
// boundary and run in whole 16-byte units; the source is read in the same
// pass (reading it into the cache first, line by line, measured slower).
// After the fence, the first and the last 16 bytes of the range go with
// ordinary stores, which cover the 0 to 15 bytes at either end that the
// units left (the bytes they write twice get the same values).
void copyStreaming(const uint8_t* s, uint8_t* d, size_t n) {
    const uint8_t* const sEnd = s + n;
    uint8_t* const dStart = d;
    uint8_t* const dEnd = d + n;
    const __m128i head = loadUnaligned(s);
    const size_t skip = (16 - misalignment16(d)) & 15;
    streamUnits(s + skip, d + skip, (n - skip) / 16);
    _mm_sfence();
    storeUnaligned(dStart, head);
    storeUnaligned(dEnd - 16, loadUnaligned(sEnd - 16));
}

// The copy kernel for more than 128 bytes; threshold() gives the streaming
// threshold (0: none) and is asked only for copies of 1 MiB or more. Out of
// line, so that the short copies before it need no saved registers.
template <class Threshold>
__attribute__((noinline)) void copyLongKernel(const uint8_t* s, uint8_t* d, size_t n, Threshold threshold) {
    if (n >= kStreamTestMin) {
        const int64_t t = threshold();
        if (t > 0 && static_cast<int64_t>(n) >= t) {
            copyStreaming(s, d, n);
            return;
        }
    }
    copyLong(s, d, n);
}

// ---- Move ---------------------------------------------------------------------

// More than 128 bytes.
__attribute__((noinline)) void moveLong(const uint8_t* s, uint8_t* d, size_t n) {
    if (address(d) - address(s) < n) {
        // dst lies inside the source, above its start.
        copyLongBackward(s, d, n);
    } else if (address(s) - address(d) < n) {
        copyLongForward(s, d, n);
    } else {
        copyLong(s, d, n);
    }
}

inline void moveKernel(const uint8_t* s, uint8_t* d, size_t n) {
    if (s == d) return;
    if (n <= 64) {
        copyUpTo64(s, d, n);
    } else if (n <= 128) {
        copyUpTo128(s, d, n);
    } else {
        moveLong(s, d, n);
    }
}

}  // namespace

namespace detail {

void copyBytesKernel(const uint8_t* src, uint8_t* dst, int32_t len, int64_t streamThreshold) {
    const size_t n = static_cast<size_t>(len);
    if (n <= 64) {
        copyUpTo64(src, dst, n);
    } else if (n <= 128) {
        copyUpTo128(src, dst, n);
    } else {
        copyLongKernel(src, dst, n, [streamThreshold] { return streamThreshold; });
    }
}

void moveBytesKernel(const uint8_t* src, uint8_t* dst, int32_t len) {
    moveKernel(src, dst, static_cast<size_t>(len));
}

}  // namespace detail

Status copyBytes(const uint8_t* src, uint8_t* dst, int32_t len) {
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    const size_t n = static_cast<size_t>(len);
    if (n <= 64) {
        copyUpTo64(src, dst, n);
    } else if (n <= 128) {
        copyUpTo128(src, dst, n);
    } else {
        copyLongKernel(src, dst, n, streamingThreshold);
    }
    return StatusOk;
}

Status moveBytes(const uint8_t* src, uint8_t* dst, int32_t len) {
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    moveKernel(src, dst, static_cast<size_t>(len));
    return StatusOk;
}

}  // namespace nemch
