// Property tests, grapheme tests and bracket-class membership.
#include "regexp/char_tests.h"

#include <climits>

namespace nemch {

using unicode::kCategoryM;
using unicode::kCategoryMinorBits;
using unicode::kCategoryUnassigned;

namespace {

// The category bits of cp: a uniform range's (with kUniform), a record's, or
// 0 for an unassigned code point.
uint32_t lookUpCategory(int32_t cp) {
    // The flag keeps the source of the bits known after caching, because categoryTest matches a
    // uniform range and a record by different rules.
    if (const unicode::UniformRange* r = unicode::findUniformRange(cp)) return r->category | CategoryCache::kUniform;
    const unicode::CharRecord* rec = unicode::findCharRecord(cp);
    return rec != nullptr ? rec->category : 0;
}

// Direct-mapped: code points with equal low six bits share a slot and the later one evicts the
// earlier, as 0x41 and 0x81 both do in slot 1. A null cache means a plain lookup.
uint32_t cachedCategory(int32_t cp, CategoryCache* cache) {
    if (cache == nullptr) return lookUpCategory(cp);
    if (!cache->ready) {
        // Without this marker a zero-filled slot 0 would pass for a cached code point 0.
        for (int32_t& c : cache->codePoint) c = INT32_MIN;
        cache->ready = true;
    }
    const int32_t slot = cp & (CategoryCache::kSlots - 1);
    if (cache->codePoint[slot] != cp) {
        cache->codePoint[slot] = cp;
        cache->bits[slot] = lookUpCategory(cp);
    }
    return cache->bits[slot];
}

}  // namespace

int32_t categoryTest(int32_t cp, uint32_t mask, bool negated, CategoryCache* cache) {
    const uint32_t majorMask = mask & ~kCategoryMinorBits;
    const uint32_t minorMask = mask & kCategoryMinorBits;
    const uint32_t found = cachedCategory(cp, cache);
    if ((found & CategoryCache::kUniform) != 0) {
        const uint32_t bits = found & ~CategoryCache::kUniform;
        // A uniform range must carry every bit of the mask, major and minor; negated, one missing
        // bit is enough to be inside.
        return insideIf(negated ? (mask & ~bits) != 0 : (bits & mask) == mask);
    }
    // No record: only a mask of exactly kCategoryUnassigned matches, so any other negated category
    // holds here.
    if (found == 0) return insideIf((mask == kCategoryUnassigned) != negated);
    const uint32_t bits = found;
    const bool sameMajor = (bits & ~kCategoryMinorBits) == majorMask;
    // An empty minor mask accepts the whole major category; otherwise one shared minor bit
    // suffices.
    const bool minorAgrees = minorMask == 0 || (bits & minorMask) != 0;
    return insideIf((sameMajor && minorAgrees) != negated);
}

int32_t propertyTest(int32_t cp, const Node& node, bool caseless, CategoryCache* cache) {
    switch (node.op) {
    case NodeCodePoint:
        return insideIf(caseless ? caseFold(cp) == caseFold(node.codePoint()) : cp == node.codePoint());
    case NodeCodeRange:
        // inRange is false for a reversed range, so its negated form holds for every code point.
        return insideIf(inRange(cp, node.rangeLow(), node.rangeHigh()) != (node.codeRangeNegated() != 0));
    case NodeScript: {
        const int32_t* ranges = node.scriptRanges();
        bool inside = false;
        // Ranges are low, high pairs with both ends included; the loop stops at the first hit.
        for (uint32_t i = 0; i < node.scriptRangeCount() && !inside; ++i)
            inside = inRange(cp, ranges[2 * i], ranges[2 * i + 1]);
        return insideIf(inside != (node.scriptNegated() != 0));
    }
    case NodeCategory:
        return categoryTest(cp, static_cast<uint32_t>(node.categoryMask()), node.categoryNegated() != 0, cache);
    default:
        return -1;
    }
}

namespace {
bool isMarkCategory(uint32_t category) { return (category & ~kCategoryMinorBits) == kCategoryM; }
}  // namespace

// A code point with neither range nor record gets -1 here and in combiningMarkTest, so the two are
// not complements.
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
