// Byte sets, shared by the byte-set searches and the set trims: the first or
// last byte of a string that is a member of a set of bytes, and the range a
// trim of the set's members leaves.
//
// A set is any string of 1 byte or more (any of the 256 values, repeats
// allowed). The kernels give the same answers for every input:
//  - on a processor with the SSE4.2 string compares, sets of up to 16 bytes
//    in one register, one compare per 16 source bytes; sets of 17 to 80
//    bytes in up to five registers for the first 64 bytes of a scan, which
//    then goes on with the nibble tables;
//  - otherwise, and for larger sets, two 16-entry tables of the set's bits,
//    looked up with pshufb (SSSE3): a few instructions per 16 source bytes
//    whatever the set.
// Each call prepares the set and scans in one go; no byte outside the source
// or the set is read.
#pragma once
#include <cstdint>
#include <type_traits>

#include "frame/simd.h"

namespace nemch::byteset {

// The SSE4.2 kernels take sets of up to this many bytes.
inline constexpr int32_t kMaxSse42SetLength = 80;

// The kernels, in one call each. The SSE4.2 ones take sets of 1 to 80 bytes
// and run only on a processor with SSE4.2.
__attribute__((target("sse4.2"))) int32_t firstMemberSse42(const uint8_t* src, int32_t len,
                                                           const uint8_t* set, int32_t setLen);
__attribute__((target("sse4.2"))) int32_t lastMemberSse42(const uint8_t* src, int32_t len,
                                                          const uint8_t* set, int32_t setLen);
int32_t firstMemberNibbles(const uint8_t* src, int32_t len, const uint8_t* set, int32_t setLen);
int32_t lastMemberNibbles(const uint8_t* src, int32_t len, const uint8_t* set, int32_t setLen);

// The bytes [begin, end) of a string; empty as {0, 0}.
struct KeptRange {
    int32_t begin;
    int32_t end;
};

__attribute__((target("sse4.2"))) KeptRange keptRangeSse42(const uint8_t* src, int32_t len,
                                                           const uint8_t* set, int32_t setLen,
                                                           bool trimStart, bool trimEnd);
KeptRange keptRangeNibbles(const uint8_t* src, int32_t len, const uint8_t* set, int32_t setLen,
                           bool trimStart, bool trimEnd);

// Position of the first (simd::Forward) or last (simd::Backward) of the len
// bytes at src that is a member of the set, or -1. hasSse42: the processor
// has the SSE4.2 string compares.
template <class Dir>
inline int32_t findMember(const uint8_t* src, int32_t len, const uint8_t* set, int32_t setLen,
                          bool hasSse42) {
    constexpr bool kForward = std::is_same_v<Dir, simd::Forward>;
    if (hasSse42 && setLen <= kMaxSse42SetLength)
        return kForward ? firstMemberSse42(src, len, set, setLen)
                        : lastMemberSse42(src, len, set, setLen);
    return kForward ? firstMemberNibbles(src, len, set, setLen)
                    : lastMemberNibbles(src, len, set, setLen);
}

// What is left of the len (>= 1) bytes at src when the set's members are
// trimmed from the start (trimStart) and / or from the end (trimEnd).
inline KeptRange keptRange(const uint8_t* src, int32_t len, const uint8_t* set, int32_t setLen,
                           bool trimStart, bool trimEnd, bool hasSse42) {
    if (hasSse42 && setLen <= kMaxSse42SetLength)
        return keptRangeSse42(src, len, set, setLen, trimStart, trimEnd);
    return keptRangeNibbles(src, len, set, setLen, trimStart, trimEnd);
}

}  // namespace nemch::byteset
