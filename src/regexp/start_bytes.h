// The bytes a match can start with, found from the first nodes of the
// pattern, and a vector scan for the next of them: matchAt skips the start
// positions where no match can begin.
#pragma once

#include <cstdint>

#include "regexp/state.h"

namespace nemch {

// A set of byte values.
struct ByteSet {
    uint64_t bits[4];

    constexpr bool has(uint32_t b) const { return (bits[b >> 6] >> (b & 63)) & 1; }
    constexpr void add(uint32_t b) { bits[b >> 6] |= uint64_t{1} << (b & 63); }
    // Every byte from low to high (both at most 255).
    constexpr void addRange(uint32_t low, uint32_t high) {
        for (uint32_t w = low >> 6; w <= high >> 6; ++w) {
            const uint32_t from = w == low >> 6 ? low & 63 : 0;
            const uint32_t to = w == high >> 6 ? high & 63 : 63;
            bits[w] |= (~uint64_t{0} >> (63 - to)) & (~uint64_t{0} << from);
        }
    }
    void addAll() { bits[0] = bits[1] = bits[2] = bits[3] = ~uint64_t{0}; }
    constexpr void addSet(const ByteSet& o) {
        for (int i = 0; i < 4; ++i) bits[i] |= o.bits[i];
    }
    bool full() const { return (bits[0] & bits[1] & bits[2] & bits[3]) == ~uint64_t{0}; }
    bool hasContinuationByte() const { return bits[2] != 0; }  // 0x80 to 0xBF
};

// The bytes whose test for a shorthand letter holds (a character of several
// bytes is tested by its first), or null for an unknown letter.
const ByteSet* shorthandByteSet(int32_t letter, bool dotAll);

// The ASCII characters (bits 0 to 127) that belong to the class at nodes[k]
// under the options, for a class of plain bytes, ASCII ranges and
// shorthands; false for other classes.
bool classAsciiMembers(const Node* nodes, int32_t k, uint32_t options, uint64_t ascii[2]);

// Lookup tables of a set for the 16-byte scan: a byte b is in the set when
// (low[b & 15] AND high[b >> 4]) is nonzero, one table pair for each half of
// the byte range.
struct StartScanner {
    alignas(16) uint8_t lowA[16];
    alignas(16) uint8_t highA[16];
    alignas(16) uint8_t lowB[16];
    alignas(16) uint8_t highB[16];
    ByteSet set;
};

// The set of bytes that every match of the pattern (nodes [0, count) with
// the options at its start) begins with, in *set. False when no such set
// helps: some alternative can match the empty string, or can begin with any
// byte, or its first nodes are not understood.
bool patternStartBytes(const Node* nodes, int32_t count, uint32_t options, ByteSet* set);

void buildStartScanner(const ByteSet& set, StartScanner* scanner);

// Offset of the first byte at or after p, among the `length` bytes at p, that
// is in the scanner's set, or -1.
int32_t findStartByte(const uint8_t* p, int32_t length, const StartScanner& scanner);

}  // namespace nemch
