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

constexpr int32_t testNotNewline(uint32_t b) { return ~-static_cast<int32_t>(b ^ 10); }
constexpr int32_t testDigit(uint32_t b) {
    return (static_cast<int32_t>(b) - 48) | (57 - static_cast<int32_t>(b));
}
constexpr int32_t testSpace(uint32_t b) {
    const int32_t v = static_cast<int32_t>(b);
    return -(v ^ 9) & -(v ^ 10) & -(v ^ 12) & -(v ^ 13) & -(v ^ 32);
}
constexpr int32_t isWordByte(uint32_t b) {
    const int32_t v = static_cast<int32_t>(b);
    return ((v - 65) | (90 - v)) & ((v - 97) | (122 - v)) & ((v - 48) | (57 - v)) & -(v ^ 95);
}

// The test of a NodeShorthand letter; dotAll is option s (then "." holds for
// every byte). An unknown letter is outside for every byte.
constexpr int32_t shorthandTest(int32_t letter, uint32_t b, bool dotAll) {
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

// An ASCII letter, either case.
constexpr bool isAsciiLetter(uint32_t b) { return ((b | 0x20) - 'a') <= 'z' - 'a'; }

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

// The general categories of recently tested code points, kept by a search
// (direct-mapped by the code point's low bits), so that text in one script
// finds its letters without searching the character database each time.
struct CategoryCache {
    static constexpr int32_t kSlots = 64;
    static constexpr uint32_t kUniform = 0x80000000;  // the bits are a uniform range's
    bool ready;  // false: the slots are not yet cleared
    int32_t codePoint[kSlots];
    uint32_t bits[kSlots];  // category bits (kUniform added for a uniform range), 0: no record
};

// The test of a general-category node (mask, negated) for cp.
int32_t categoryTest(int32_t cp, uint32_t mask, bool negated, CategoryCache* cache = nullptr);

// The test of a NodeCodePoint, NodeCategory, NodeCodeRange or NodeScript for
// cp; negation is applied inside. Any other node is outside.
int32_t propertyTest(int32_t cp, const Node& node, bool caseless, CategoryCache* cache = nullptr);

// Grapheme clusters: positive for yes, negative for no.
int32_t baseCharTest(int32_t cp);
int32_t combiningMarkTest(int32_t cp);

// ---- Bracket classes ------------------------------------------------------

namespace detail {

// An ASCII range member with option i: the character also counts when its
// other case lies in the range.
inline int32_t caselessByteRangeTest(int32_t s, int32_t low, int32_t high) {
    int32_t v = (s - low) | (high - s);
    if (s >= 'a' && s <= 'z') v &= ((s - 32) - low) | (high - (s - 32));
    else if (s >= 'A' && s <= 'Z') v &= ((s + 32) - low) | (high - (s + 32));
    return v;
}

// The value of one class member for the character at p: negative when the
// character is outside it, before the member's negation mask is applied.
inline int32_t memberTest(const Node& m, const uint8_t* p, int32_t avail, int32_t width, uint32_t options,
                          CategoryCache* cache) {
    const int32_t s = p[0];
    const bool caseless = (options & kOptionIgnoreCase) != 0;
    switch (m.op) {
    case NodeByte: {
        const int32_t d = s ^ (m.byteValue() & 0xFF);
        const bool letter = (s >= 'A' && s <= 'Z') || (s >= 'a' && s <= 'z');
        return caseless && letter ? -((d ^ 0x20) & d) : -d;
    }
    case NodeShorthand:
        return shorthandTest(m.letter(), static_cast<uint32_t>(s), (options & kOptionDotAll) != 0);
    case NodeRange: {
        int32_t low = m.rangeLow();
        int32_t high = m.rangeHigh();
        if (static_cast<uint32_t>(low) < 256 && static_cast<uint32_t>(high) < 256 && width == 1)
            return caseless ? caselessByteRangeTest(s, low, high) : (s - low) | (high - s);
        int32_t x = decodeChar(p, avail).codePoint;
        if (caseless) {
            x = caseFold(x);
            low = caseFold(low);
            high = caseFold(high);
        }
        return insideIf(inRange(x, low, high));
    }
    case NodeCodePoint: {
        const int32_t x = decodeChar(p, avail).codePoint;
        return insideIf(caseless ? caseFold(x) == caseFold(m.codePoint()) : x == m.codePoint());
    }
    case NodeCategory:
    case NodeCodeRange:
    case NodeScript:
        return propertyTest(decodeChar(p, avail).codePoint, m, caseless, cache);
    default:
        return -1;
    }
}

}  // namespace detail

// Whether the character at p (avail >= 1 bytes left) belongs to the class
// whose NodeClass is nodes[k]; *width receives its width in bytes.
inline bool classMatch(const Node* nodes, int32_t k, const uint8_t* p, int32_t avail, uint32_t options,
                       int32_t* width, CategoryCache* cache = nullptr) {
    const Node& cls = nodes[k];
    const int32_t w = utf8SequenceLength(p, avail);
    int32_t acc = -1;
    for (int32_t i = 1; i <= cls.classMemberCount() && acc < 0; ++i) {
        const Node& m = nodes[k + i];
        int32_t v = detail::memberTest(m, p, avail, w, options, cache);
        // Properties carry their negation inside; other members in a mask.
        if (hasMemberMask(m.op)) v ^= static_cast<int32_t>(m.memberNegation());
        acc &= v;
    }
    *width = w;
    return (acc ^ cls.classNegation()) >= 0;
}


}  // namespace nemch
