// Trimming of one byte value or of a set of bytes at the ends of a string.
//
// Every trim first finds the kept range [begin, end) and then copies (or, in
// place, moves) it with the block copy.
//  - One value: 32-bit words compared with the value in all four bytes, after
//    a byte loop up to a 4-byte boundary; strings under 16 bytes go byte by
//    byte.
//  - A set: the first and the last byte that is not a member, found with the
//    byte-set scans shared with the byte-set search (byteset.h), which read
//    no byte outside the source or the set.
#include "strings/trim.h"

#include <cstdint>

#include "frame/copy.h"
#include "frame/feature.h"
#include "frame/simd.h"
#include "strings/byteset.h"

namespace nemch {
namespace {

using namespace simd;

struct KeptRange {
    int32_t begin;
    int32_t end;
    int32_t length() const { return end - begin; }
};

enum class TrimEnds { Start, End, Both };

constexpr KeptRange kNothingKept = {0, 0};

// ---- One value -----------------------------------------------------------------

inline bool onWordBoundary(const uint8_t* p) { return (reinterpret_cast<uintptr_t>(p) & 3) == 0; }

// Position of the first of the len bytes at p that differs from value, or len.
int32_t firstOtherThan(const uint8_t* p, int32_t len, uint8_t value) {
    int32_t i = 0;
    if (len >= 16) {
        for (; !onWordBoundary(p + i); ++i)
            if (p[i] != value) return i;
        const uint32_t word = value * 0x01010101u;
        for (; len - i >= 16; i += 16) {
            const uint32_t differ =
                (loadUint32(p + i) ^ word) | (loadUint32(p + i + 4) ^ word) |
                (loadUint32(p + i + 8) ^ word) | (loadUint32(p + i + 12) ^ word);
            if (differ != 0) break;
        }
        for (; len - i >= 4; i += 4)
            if (loadUint32(p + i) != word) break;
    }
    for (; i < len; ++i)
        if (p[i] != value) return i;
    return len;
}

// Position of the last of the len bytes at p that differs from value, or -1.
int32_t lastOtherThan(const uint8_t* p, int32_t len, uint8_t value) {
    int32_t end = len;
    if (len >= 16) {
        for (; !onWordBoundary(p + end); --end)
            if (p[end - 1] != value) return end - 1;
        const uint32_t word = value * 0x01010101u;
        for (; end >= 16; end -= 16) {
            const uint32_t differ =
                (loadUint32(p + end - 4) ^ word) | (loadUint32(p + end - 8) ^ word) |
                (loadUint32(p + end - 12) ^ word) | (loadUint32(p + end - 16) ^ word);
            if (differ != 0) break;
        }
        for (; end >= 4; end -= 4)
            if (loadUint32(p + end - 4) != word) break;
    }
    for (; end > 0; --end)
        if (p[end - 1] != value) return end - 1;
    return -1;
}

KeptRange keptRangeOfValue(const uint8_t* p, int32_t len, uint8_t value) {
    const int32_t begin = firstOtherThan(p, len, value);
    if (begin == len) return kNothingKept;
    // p[begin] differs from value, so the trailing scan stops at it at the latest.
    const int32_t last = begin + lastOtherThan(p + begin, len - begin, value);
    return {begin, last + 1};
}

// ---- A set ---------------------------------------------------------------------

KeptRange keptRangeOfSet(const uint8_t* src, int32_t len, const uint8_t* set, int32_t setLen,
                         TrimEnds ends, bool hasSse42) {
    if (setLen == 0) return {0, len};
    if (len == 0) return kNothingKept;
    const byteset::KeptRange kept = byteset::keptRange(src, len, set, setLen, ends != TrimEnds::End,
                                                       ends != TrimEnds::Start, hasSse42);
    return {kept.begin, kept.end};
}

// ---- Output ----------------------------------------------------------------------

inline bool overlapping(const uint8_t* a, const uint8_t* b, int32_t n) {
    const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y + uintptr_t(n) && y < x + uintptr_t(n);
}

// Copies the kept bytes to dst. An output that overlaps them (which callers
// are told to avoid) gets the bytes a forward copy into a lower address
// would give, and never a mix, through the overlapping move.
Status storeKept(const uint8_t* src, KeptRange kept, uint8_t* dst, int32_t* dstLen) {
    const int32_t n = kept.length();
    if (n > 0) {
        if (overlapping(src + kept.begin, dst, n))
            moveBytes(src + kept.begin, dst, n);
        else
            copyBytes(src + kept.begin, dst, n);
    }
    *dstLen = n;
    return StatusOk;
}

Status trimBySet(const uint8_t* src, int32_t srcLen, const uint8_t* set, int32_t setLen,
                 uint8_t* dst, int32_t* dstLen, TrimEnds ends) {
    if (src == nullptr || set == nullptr || dst == nullptr || dstLen == nullptr)
        return StatusNullPointer;
    if (srcLen < 0 || setLen < 0) return StatusBadLength;
    // Asked on every call, whatever the lengths.
    const bool sse42 = hasSse42();
    const KeptRange kept = keptRangeOfSet(src, srcLen, set, setLen, ends, sse42);
    return storeKept(src, kept, dst, dstLen);
}

}  // namespace

Status nemsTrimC_8u_I_impl(uint8_t* srcDst, int32_t* len, uint8_t value) {
    if (srcDst == nullptr || len == nullptr) return StatusNullPointer;
    if (*len < 0) return StatusBadLength;
    const KeptRange kept = keptRangeOfValue(srcDst, *len, value);
    // The kept bytes move down (never up), so an overlapping move is safe.
    if (kept.length() > 0 && kept.begin > 0) moveBytes(srcDst + kept.begin, srcDst, kept.length());
    *len = kept.length();
    return StatusOk;
}

Status nemsTrimC_8u_impl(const uint8_t* src, int32_t srcLen, uint8_t value, uint8_t* dst,
                         int32_t* dstLen) {
    if (src == nullptr || dst == nullptr || dstLen == nullptr) return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    if (dst == src) {
        *dstLen = srcLen;
        return nemsTrimC_8u_I_impl(dst, dstLen, value);
    }
    return storeKept(src, keptRangeOfValue(src, srcLen, value), dst, dstLen);
}

Status nemsTrimCAny_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* trimSet,
                            int32_t trimSetLen, uint8_t* dst, int32_t* dstLen) {
    return trimBySet(src, srcLen, trimSet, trimSetLen, dst, dstLen, TrimEnds::Both);
}

Status nemsTrimStartCAny_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* trimSet,
                                 int32_t trimSetLen, uint8_t* dst, int32_t* dstLen) {
    return trimBySet(src, srcLen, trimSet, trimSetLen, dst, dstLen, TrimEnds::Start);
}

Status nemsTrimEndCAny_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* trimSet,
                               int32_t trimSetLen, uint8_t* dst, int32_t* dstLen) {
    return trimBySet(src, srcLen, trimSet, trimSetLen, dst, dstLen, TrimEnds::End);
}

}  // namespace nemch
