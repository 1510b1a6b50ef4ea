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

}  // namespace nemch
