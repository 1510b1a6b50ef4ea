// Start bytes of a pattern and the scan for them.
#include "regexp/start_bytes.h"

#include <tmmintrin.h>

#include "frame/simd.h"
#include "regexp/char_tests.h"

namespace nemch {
namespace {

// A byte compared under the options: with option i an ASCII letter of the
// subject may differ from it in bit 0x20.
void addByte(ByteSet& s, uint32_t b, bool caseless) {
    s.add(b);
    if (caseless && isAsciiLetter(b ^ 0x20)) s.add(b ^ 0x20);
}

// The bytes whose shorthand test holds, by letter, made once at compile time.
struct ShorthandSets {
    ByteSet dot, dotAll, digit, notDigit, space, notSpace, word, notWord;
};

constexpr ByteSet bytesWhere(int32_t letter, bool dotAll) {
    ByteSet s{{0, 0, 0, 0}};
    for (uint32_t b = 0; b < 256; ++b)
        if (shorthandTest(letter, b, dotAll) >= 0) s.add(b);
    return s;
}

constexpr ShorthandSets kShorthandSets{bytesWhere('.', false), bytesWhere('.', true), bytesWhere('d', false),
                                       bytesWhere('D', false), bytesWhere('s', false), bytesWhere('S', false),
                                       bytesWhere('w', false), bytesWhere('W', false)};

}  // namespace

const ByteSet* shorthandByteSet(int32_t letter, bool dotAll) {
    switch (letter) {
    case '.': return dotAll ? &kShorthandSets.dotAll : &kShorthandSets.dot;
    case 'd': return &kShorthandSets.digit;
    case 'D': return &kShorthandSets.notDigit;
    case 's': return &kShorthandSets.space;
    case 'S': return &kShorthandSets.notSpace;
    case 'w': return &kShorthandSets.word;
    case 'W': return &kShorthandSets.notWord;
    default: return nullptr;
    }
}

namespace {

const ByteSet* shorthandSet(int32_t letter, bool dotAll) { return shorthandByteSet(letter, dotAll); }

void addShorthand(ByteSet& s, int32_t letter, bool dotAll) {
    if (const ByteSet* set = shorthandSet(letter, dotAll)) s.addSet(*set);
}

// The ASCII bytes that the members of a class made of plain bytes, ASCII
// ranges and shorthands name, before the class's own negation; false for any
// other class.
bool plainClassBytes(const Node* nodes, int32_t k, uint32_t options, ByteSet* ascii) {
    *ascii = ByteSet{{0, 0, 0, 0}};
    for (int32_t i = 1; i <= nodes[k].classMemberCount(); ++i) {
        const Node& m = nodes[k + i];
        if (!hasMemberMask(m.op) || m.memberNegation() != 0) return false;
        if (m.op == NodeByte) ascii->add(static_cast<uint32_t>(m.byteValue()) & 0xFF);
        else if (m.op == NodeRange && static_cast<uint32_t>(m.rangeHigh()) < 0x80 && m.rangeLow() <= m.rangeHigh())
            ascii->addRange(static_cast<uint32_t>(m.rangeLow()), static_cast<uint32_t>(m.rangeHigh()));
        else if (m.op == NodeShorthand && shorthandSet(m.letter(), (options & kOptionDotAll) != 0) != nullptr)
            ascii->addSet(*shorthandSet(m.letter(), (options & kOptionDotAll) != 0));
        else
            return false;
    }
    ascii->bits[2] = ascii->bits[3] = 0;
    if ((options & kOptionIgnoreCase) != 0) {
        // A letter also belongs when its other case is named.
        const uint64_t letters = 0x07FFFFFE07FFFFFEull;  // A-Z and a-z within 0x40-0x7F
        const uint64_t named = ascii->bits[1] & letters;
        ascii->bits[1] |= ((named << 32) | (named >> 32)) & letters;
    }
    return true;
}

}  // namespace

bool classAsciiMembers(const Node* nodes, int32_t k, uint32_t options, uint64_t ascii[2]) {
    ByteSet named;
    if (!plainClassBytes(nodes, k, options, &named)) return false;
    const uint64_t negation = nodes[k].classNegation() != 0 ? ~uint64_t{0} : 0;
    ascii[0] = named.bits[0] ^ negation;
    ascii[1] = named.bits[1] ^ negation;
    return true;
}

namespace {

// A single-byte character belongs to a class or not, exactly; a character
// that starts with a byte of 0x80 or above may be longer, so every such byte
// counts.
void addClass(ByteSet& s, const Node* nodes, int32_t k, uint32_t options) {
    uint64_t ascii[2];
    if (classAsciiMembers(nodes, k, options, ascii)) {
        s.bits[0] |= ascii[0];
        s.bits[1] |= ascii[1];
    } else {
        for (uint32_t b = 0; b < 0x80; ++b) {
            const uint8_t byte = static_cast<uint8_t>(b);
            int32_t width;
            if (classMatch(nodes, k, &byte, 1, options, &width)) s.add(b);
        }
    }
    s.addRange(0x80, 0xFF);
}

// The first byte of a code point's UTF-8 form; an invalid sequence is the
// single byte, so code points 0x80 to 0xFF also match that byte alone.
bool addCodePoint(ByteSet& s, int32_t cp) {
    const uint32_t v = static_cast<uint32_t>(cp);
    if (v < 0x80) {
        s.add(v);
    } else if (v < 0x800) {
        if (v < 0x100) s.add(v);
        s.add(0xC0 | (v >> 6));
    } else if (v < 0x10000) {
        s.add(0xE0 | (v >> 12));
    } else if (v < 0x200000) {
        s.add(0xF0 | (v >> 18));
    } else if (v < 0x4000000) {
        s.add(0xF8 | (v >> 24));
    } else if (v < 0x80000000) {
        s.add(0xFC | (v >> 30));
    } else {
        return false;
    }
    return true;
}

enum class Walk { Consumes, Nullable, Unknown };

constexpr int32_t kMaxNesting = 16;

struct Walker {
    const Node* nodes;
    ByteSet& set;

    const Node* repeatAfter(int32_t i, int32_t end) const {
        return i < end && isRepeat(nodes[i].op) ? &nodes[i] : nullptr;
    }

    // The nodes [i, end) of one alternative: adds the bytes a match of them
    // can start with.
    Walk sequence(int32_t i, int32_t end, uint32_t options, int32_t depth) {
        while (i < end) {
            const Node& n = nodes[i];
            const bool caseless = (options & kOptionIgnoreCase) != 0;
            int32_t next = i + 1;  // the node after this item
            switch (n.op) {
            case NodeByte: addByte(set, static_cast<uint32_t>(n.byteValue()) & 0xFF, caseless); break;
            case NodeByteRun: addByte(set, n.runBytes()[0], caseless); return Walk::Consumes;
            case NodeShorthand: addShorthand(set, n.letter(), (options & kOptionDotAll) != 0); break;
            case NodeCodePoint:
                if (caseless || !addCodePoint(set, n.codePoint())) return Walk::Unknown;
                break;
            case NodeClass:
                addClass(set, nodes, i, options);
                next = i + n.classMemberCount() + 1;
                break;
            case NodeAssert:  // zero width: what follows starts the match
                i = repeatAfter(i + 1, end) != nullptr ? i + 2 : i + 1;
                continue;
            case NodeSetOptions:
                options = static_cast<uint32_t>(n.newOptions());
                ++i;
                continue;
            case NodeLookahead:
            case NodeNotLookahead:
            case NodeLookbehind:
            case NodeNotLookbehind:
                i += n.groupBodyLength() + 2;
                continue;
            case NodeCaptureGroup:
            case NodeGroup:
            case NodeOptionGroup:
            case NodeAtomicGroup: {
                if (depth >= kMaxNesting) return Walk::Unknown;
                const int32_t e = i + n.groupBodyLength() + 1;
                const uint32_t inside = n.op == NodeOptionGroup ? n.groupOptions() : options;
                const Walk body = alternatives(i + 1, e, n.groupId(), inside, depth + 1);
                if (body == Walk::Unknown) return body;
                const Node* q = repeatAfter(e + 1, end);
                if (body == Walk::Consumes && (q == nullptr || q->repeatMin() >= 1)) return Walk::Consumes;
                options = static_cast<uint32_t>(nodes[e].restoreOptions());
                i = q != nullptr ? e + 2 : e + 1;
                continue;
            }
            case NodeAlt:  // the alternative ends here, having consumed nothing
                return Walk::Nullable;
            default:  // back-references, properties, any byte, clusters, conditions
                return Walk::Unknown;
            }
            const Node* q = repeatAfter(next, end);
            if (q == nullptr || q->repeatMin() >= 1) return Walk::Consumes;
            i = next + 1;  // optional: what follows may start the match too
        }
        return Walk::Nullable;
    }

    // Every alternative of the construct `id` in [begin, end).
    Walk alternatives(int32_t begin, int32_t end, int32_t id, uint32_t options, int32_t depth) {
        bool nullable = false;
        int32_t alt = begin;
        for (;;) {
            int32_t altEnd = alt;
            while (altEnd < end && !(nodes[altEnd].op == NodeAlt && nodes[altEnd].altOwner() == id)) ++altEnd;
            const Walk w = sequence(alt, altEnd, options, depth);
            if (w == Walk::Unknown) return w;
            nullable = nullable || w == Walk::Nullable;
            if (altEnd >= end) break;
            options = static_cast<uint32_t>(nodes[altEnd].altOptions());
            alt = altEnd + 1;
        }
        return nullable ? Walk::Nullable : Walk::Consumes;
    }
};

// Lanes of v whose byte is in the scanner's set, as a 16-bit mask.
uint32_t memberLanes(__m128i v, const StartScanner& s) {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i low = _mm_and_si128(v, nibble);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
    auto table = [](const uint8_t* t) { return simd::loadAligned(t); };
    const __m128i a = _mm_and_si128(_mm_shuffle_epi8(table(s.lowA), low), _mm_shuffle_epi8(table(s.highA), high));
    const __m128i b = _mm_and_si128(_mm_shuffle_epi8(table(s.lowB), low), _mm_shuffle_epi8(table(s.highB), high));
    const __m128i hit = _mm_or_si128(a, b);
    return ~simd::equalMask(hit, _mm_setzero_si128()) & 0xFFFF;
}

}  // namespace

bool patternStartBytes(const Node* nodes, int32_t count, uint32_t options, ByteSet* set) {
    *set = ByteSet{{0, 0, 0, 0}};
    Walker walker{nodes, *set};
    if (count == 0 || walker.alternatives(0, count, 0, options, 0) != Walk::Consumes) return false;
    return !set->full();
}

void buildStartScanner(const ByteSet& set, StartScanner* scanner) {
    for (int32_t i = 0; i < 16; ++i) {
        scanner->lowA[i] = 0;
        scanner->lowB[i] = 0;
        scanner->highA[i] = i < 8 ? static_cast<uint8_t>(1u << i) : 0;
        scanner->highB[i] = i >= 8 ? static_cast<uint8_t>(1u << (i - 8)) : 0;
    }
    for (uint32_t w = 0; w < 4; ++w) {
        for (uint64_t bits = set.bits[w]; bits != 0; bits &= bits - 1) {
            const uint32_t b = w * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
            const uint32_t high = b >> 4;
            if (high < 8) scanner->lowA[b & 15] |= static_cast<uint8_t>(1u << high);
            else scanner->lowB[b & 15] |= static_cast<uint8_t>(1u << (high - 8));
        }
    }
    scanner->set = set;
}

int32_t findStartByte(const uint8_t* p, int32_t length, const StartScanner& scanner) {
    if (length < 16) {
        for (int32_t i = 0; i < length; ++i)
            if (scanner.set.has(p[i])) return i;
        return -1;
    }
    int32_t i = 0;
    for (; i + 16 <= length; i += 16)
        if (const uint32_t m = memberLanes(simd::loadUnaligned(p + i), scanner)) return i + simd::lowestLane(m);
    if (i == length) return -1;
    // The last bytes, re-read as the final 16 of the range.
    const int32_t last = length - 16;
    const uint32_t m = memberLanes(simd::loadUnaligned(p + last), scanner) >> (i - last);
    return m != 0 ? i + simd::lowestLane(m) : -1;
}

}  // namespace nemch
