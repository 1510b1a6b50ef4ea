// Character-level tests of the matcher: the shorthand tests, case folding,
// the property tests, the grapheme tests and bracket-class membership.
//
// A test returns a signed 32-bit value that is negative when the character is
// outside its set and zero or positive when it is inside, computed without
// branches where the set allows it. Results then combine without branching:
// AND of several results is inside when any of them is, XOR with all ones
// inverts one.
//
// Code points compare as unsigned 32-bit values everywhere, so that a
// "\x{...}" escape above 0x7FFFFFFF (stored as a negative int) is a very
// large code point and never falls inside a range of ordinary ones.
#pragma once

#include <cstdint>

#include "regexp/state.h"
#include "regexp/unicode_lookup.h"
#include "regexp/utf8.h"

namespace nemch {

// ---- Shorthand tests on one byte --------------------------------------------
// A character of two or more bytes is tested by its lead byte (0xC2 or above):
// never a digit, space or word character.

inline int32_t testNotNewline(uint32_t b) { return ~-static_cast<int32_t>(b ^ 10); }
inline int32_t testDigit(uint32_t b) {
    return (static_cast<int32_t>(b) - 48) | (57 - static_cast<int32_t>(b));
}
inline int32_t testSpace(uint32_t b) {
    const int32_t v = static_cast<int32_t>(b);
    return -(v ^ 9) & -(v ^ 10) & -(v ^ 12) & -(v ^ 13) & -(v ^ 32);
}
inline int32_t isWordByte(uint32_t b) {
    const int32_t v = static_cast<int32_t>(b);
    return ((v - 65) | (90 - v)) & ((v - 97) | (122 - v)) & ((v - 48) | (57 - v)) & -(v ^ 95);
}

// The test of a NodeShorthand letter; dotAll is option s (then "." holds for
// every byte). An unknown letter is outside for every byte.
inline int32_t shorthandTest(int32_t letter, uint32_t b, bool dotAll) {
    switch (letter) {
    case '.': return dotAll ? 0 : testNotNewline(b);
    case 'd': return testDigit(b);
    case 'D': return ~testDigit(b);
    case 's': return testSpace(b);
    case 'S': return ~testSpace(b);
    case 'w': return isWordByte(b);
    case 'W': return ~isWordByte(b);
    default: return -1;
    }
}
inline int32_t shorthandTest(int32_t letter, const uint8_t* p, bool dotAll) {
    return shorthandTest(letter, *p, dotAll);
}

// 0 when inside (a boolean turned into a test result), -1 when outside.
inline int32_t insideIf(bool inside) { return static_cast<int32_t>(inside) - 1; }

// ---- Reading one character ------------------------------------------------

struct DecodedChar {
    int32_t codePoint;  // an invalid sequence: its first byte, zero-extended
    int32_t width;      // bytes, at least 1
};

// The character at p, with `avail` >= 1 bytes before the end of the subject.
inline DecodedChar decodeChar(const uint8_t* p, int32_t avail) {
    int32_t cp;
    const int32_t k = utf8Decode(p, avail, &cp);
    return k > 0 ? DecodedChar{cp, k} : DecodedChar{p[0], 1};
}

// ---- Case folding and properties ------------------------------------------

// The simple lower-case mapping of cp, or cp itself.
inline int32_t caseFold(int32_t cp) {
    if (unicode::findUniformRange(cp) != nullptr) return cp;
    const unicode::CharRecord* rec = unicode::findCharRecord(cp);
    return rec != nullptr && rec->lower != 0 ? rec->lower : cp;
}

inline bool inRange(int32_t x, int32_t low, int32_t high) {
    return static_cast<uint32_t>(x) - static_cast<uint32_t>(low) <=
           static_cast<uint32_t>(high) - static_cast<uint32_t>(low) &&
           static_cast<uint32_t>(low) <= static_cast<uint32_t>(high);
}

// The test of a general-category node (mask, negated) for cp.
int32_t categoryTest(int32_t cp, uint32_t mask, bool negated);

// The test of a NodeCodePoint, NodeCategory, NodeCodeRange or NodeScript for
// cp; negation is applied inside. Any other node is outside.
int32_t propertyTest(int32_t cp, const Node& node, bool caseless);

// Grapheme clusters: positive for yes, negative for no.
int32_t baseCharTest(int32_t cp);
int32_t combiningMarkTest(int32_t cp);

// ---- Bracket classes ------------------------------------------------------

// Whether the character at p (avail >= 1 bytes left) belongs to the class
// whose NodeClass is nodes[k]; *width receives its width in bytes.
bool classMatch(const Node* nodes, int32_t k, const uint8_t* p, int32_t avail, uint32_t options,
                int32_t* width);

}  // namespace nemch
