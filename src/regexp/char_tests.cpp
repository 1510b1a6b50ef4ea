// Property tests, grapheme tests and bracket-class membership.
#include "regexp/char_tests.h"

namespace nemch {

using unicode::kCategoryM;
using unicode::kCategoryMinorBits;
using unicode::kCategoryUnassigned;

int32_t categoryTest(int32_t cp, uint32_t mask, bool negated) {
    const uint32_t majorMask = mask & ~kCategoryMinorBits;
    const uint32_t minorMask = mask & kCategoryMinorBits;
    if (const unicode::UniformRange* r = unicode::findUniformRange(cp)) {
        const uint32_t bits = r->category;
        return insideIf(negated ? (mask & ~bits) != 0 : (bits & mask) == mask);
    }
    const unicode::CharRecord* rec = unicode::findCharRecord(cp);
    if (rec == nullptr) return insideIf((mask == kCategoryUnassigned) != negated);
    const uint32_t bits = rec->category;
    const bool sameMajor = (bits & ~kCategoryMinorBits) == majorMask;
    const bool minorAgrees = minorMask == 0 || (bits & minorMask) != 0;
    return insideIf((sameMajor && minorAgrees) != negated);
}

int32_t propertyTest(int32_t cp, const Node& node, bool caseless) {
    switch (node.op) {
    case NodeCodePoint:
        return insideIf(caseless ? caseFold(cp) == caseFold(node.codePoint()) : cp == node.codePoint());
    case NodeCodeRange:
        return insideIf(inRange(cp, node.rangeLow(), node.rangeHigh()) != (node.codeRangeNegated() != 0));
    case NodeScript: {
        const int32_t* ranges = node.scriptRanges();
        bool inside = false;
        for (uint32_t i = 0; i < node.scriptRangeCount() && !inside; ++i)
            inside = inRange(cp, ranges[2 * i], ranges[2 * i + 1]);
        return insideIf(inside != (node.scriptNegated() != 0));
    }
    case NodeCategory:
        return categoryTest(cp, static_cast<uint32_t>(node.categoryMask()), node.categoryNegated() != 0);
    default:
        return -1;
    }
}

namespace {
bool isMarkCategory(uint32_t category) { return (category & ~kCategoryMinorBits) == kCategoryM; }
}  // namespace

int32_t baseCharTest(int32_t cp) {
    if (const unicode::UniformRange* r = unicode::findUniformRange(cp))
        return (r->category & kCategoryM) == 0 ? 1 : -1;
    const unicode::CharRecord* rec = unicode::findCharRecord(cp);
    return rec != nullptr && !isMarkCategory(rec->category) ? 1 : -1;
}

int32_t combiningMarkTest(int32_t cp) {
    if (const unicode::UniformRange* r = unicode::findUniformRange(cp))
        return (r->category & kCategoryM) != 0 ? 1 : -1;
    const unicode::CharRecord* rec = unicode::findCharRecord(cp);
    return rec != nullptr && isMarkCategory(rec->category) ? 1 : -1;
}

namespace {

// An ASCII range member with option i: the character also counts when its
// other case lies in the range.
int32_t caselessByteRangeTest(int32_t s, int32_t low, int32_t high) {
    int32_t v = (s - low) | (high - s);
    if (s >= 'a' && s <= 'z') v &= ((s - 32) - low) | (high - (s - 32));
    else if (s >= 'A' && s <= 'Z') v &= ((s + 32) - low) | (high - (s + 32));
    return v;
}

// The value of one class member for the character at p: negative when the
// character is outside it, before the member's negation mask is applied.
int32_t memberTest(const Node& m, const uint8_t* p, int32_t avail, int32_t width, uint32_t options) {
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
        return propertyTest(decodeChar(p, avail).codePoint, m, caseless);
    default:
        return -1;
    }
}

}  // namespace

bool classMatch(const Node* nodes, int32_t k, const uint8_t* p, int32_t avail, uint32_t options,
                int32_t* width) {
    const Node& cls = nodes[k];
    const int32_t w = utf8SequenceLength(p, avail);
    int32_t acc = -1;
    for (int32_t i = 1; i <= cls.classMemberCount() && acc < 0; ++i) {
        const Node& m = nodes[k + i];
        int32_t v = memberTest(m, p, avail, w, options);
        // Properties carry their negation inside; other members in a mask.
        if (hasMemberMask(m.op)) v ^= static_cast<int32_t>(m.memberNegation());
        acc &= v;
    }
    *width = w;
    return (acc ^ cls.classNegation()) >= 0;
}

}  // namespace nemch
