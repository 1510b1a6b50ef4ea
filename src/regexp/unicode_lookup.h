// Lookups over the constant Unicode tables: the character database with its
// uniform ranges, and the category, block and script names.
#pragma once

#include <cstdint>

#include "regexp/unicode/tables.h"

namespace nemch::unicode {

// The uniform range holding cp, or null. The ranges are few and sorted, so a
// short forward scan that stops at the first range above cp is enough.
inline const UniformRange* findUniformRange(int32_t cp) {
    for (int32_t i = 0; i < kUniformRangeCount; ++i) {
        const UniformRange& r = kUniformRanges[i];
        if (cp < r.low) return nullptr;
        if (cp <= r.high) return &r;
    }
    return nullptr;
}

// The database record of cp, or null when the data file does not list cp
// individually (bisection over the sorted records).
inline const CharRecord* findCharRecord(int32_t cp) {
    // The records begin with every code point from 0 on (ASCII and beyond),
    // so that stretch needs no search.
    if (static_cast<uint32_t>(cp) < static_cast<uint32_t>(kCharRecordCount) && kCharRecords[cp].codePoint == cp)
        return &kCharRecords[cp];
    int32_t lo = 0;
    int32_t hi = kCharRecordCount;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t v = kCharRecords[mid].codePoint;
        if (v == cp) return &kCharRecords[mid];
        if (v < cp) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

// The general category of cp: that of its uniform range or of its record;
// unassigned (Cn) for a code point in neither.
inline uint32_t categoryOf(int32_t cp) {
    if (const UniformRange* r = findUniformRange(cp)) return r->category;
    if (const CharRecord* rec = findCharRecord(cp)) return rec->category;
    return kCategoryUnassigned;
}

// Equality of a table name (zero-terminated within its array) with the
// len bytes at s; prefix == true accepts s as a leading part of the name.
inline bool tableNameMatches(const char* name, int32_t capacity, const uint8_t* s,
                                                          int32_t len, bool prefix) {
    if (len >= capacity) return false;
    for (int32_t i = 0; i < len; ++i)
        if (name[i] == '\0' || static_cast<uint8_t>(name[i]) != s[i]) return false;
    return prefix || name[len] == '\0';
}

// The mask of a category name ("L", "Lu", "L&", ...), or 0 when unknown.
inline uint32_t findCategoryMask(const uint8_t* s, int32_t len) {
    for (int32_t i = 0; i < kCategoryNameCount; ++i)
        if (tableNameMatches(kCategoryNames[i].name, 3, s, len, false)) return kCategoryNames[i].mask;
    return 0;
}

// The block named exactly by s, or else the first block whose name begins
// with s; null when no block name begins with s.
inline const Block* findBlock(const uint8_t* s, int32_t len) {
    constexpr int32_t capacity = sizeof(Block::name);
    const Block* first = nullptr;
    for (int32_t i = 0; i < kBlockCount; ++i) {
        if (!tableNameMatches(kBlocks[i].name, capacity, s, len, true)) continue;
        if (kBlocks[i].name[len] == '\0') return &kBlocks[i];
        if (first == nullptr) first = &kBlocks[i];
    }
    return first;
}

// The script named exactly by s (case-sensitive), or null.
inline const Script* findScript(const uint8_t* s, int32_t len) {
    constexpr int32_t capacity = sizeof(Script::name);
    for (int32_t i = 0; i < kScriptCount; ++i)
        if (tableNameMatches(kScripts[i].name, capacity, s, len, false)) return &kScripts[i];
    return nullptr;
}

// The (low, high) pairs of a script.
inline const int32_t* scriptPairs(const Script& script) {
    return kScriptPairs[script.firstPair];
}

}  // namespace nemch::unicode
