// Pattern state entry points: size query, compilation and the two setters.
#include <cstdint>
#include <cstring>

#include "nemch.h"
#include "regexp/compiler.h"
#include "regexp/state.h"

namespace nemch {
namespace {

// Length of the zero-terminated pattern, or -1 when its state size would not
// fit in a signed 32-bit int.
int32_t patternLength(const uint8_t* pattern) {
    const size_t len = std::strlen(reinterpret_cast<const char*>(pattern));
    // The comparison is made in size_t, before the narrowing, so a huge length cannot wrap into a
    // valid int32_t; kMaxPatternLength itself still passes.
    return len > static_cast<size_t>(kMaxPatternLength) ? -1 : static_cast<int32_t>(len);
}

}  // namespace

// Measures the pattern with the same check as nemsRegExpInit_impl, which takes no block size and
// so cannot verify it. On an error *size is left unwritten.
Status nemsRegExpGetSize_impl(const uint8_t* pattern, int32_t* size) {
    if (pattern == nullptr || size == nullptr) return StatusNullPointer;
    const int32_t length = patternLength(pattern);
    if (length < 0) return StatusBadLength;
    *size = stateSizeFor(length);
    return StatusOk;
}

Status nemsRegExpInit_impl(const uint8_t* pattern, const char* options, RegExpState* state,
                           int32_t* errOffset) {
    if (pattern == nullptr || state == nullptr || errOffset == nullptr) return StatusNullPointer;
    const int32_t length = patternLength(pattern);
    if (length < 0) return StatusBadLength;
    uint32_t bits = 0;
    // Null options act like an empty string. Letters may come in any order and repeat, since each
    // only sets its bit: "gig" gives kOptionGlobal | kOptionIgnoreCase.
    for (const char* o = options; o != nullptr && *o != 0; ++o) {
        switch (*o) {
        case 's': bits |= kOptionDotAll; break;
        case 'm': bits |= kOptionMultiline; break;
        case 'i': bits |= kOptionIgnoreCase; break;
        case 'x': bits |= kOptionExtended; break;
        case 'g': bits |= kOptionGlobal; break;
        default:
            *errOffset = 0;
            // Returns before compilePattern, so an unknown letter leaves the state untouched.
            return StatusRegExpBadOption;
        }
    }
    return compilePattern(pattern, length, bits, state, errOffset);
}

// Each matcher search derives its budgets afresh from this field, for example a depth of 25 from a
// limit of 100. Zero is accepted.
Status nemsRegExpSetMatchLimit_impl(int32_t limit, RegExpState* state) {
    if (state == nullptr) return StatusNullPointer;
    if (limit < 0) return StatusBadLength;
    state->header.matchLimit = limit;
    return StatusOk;
}

// Changes only the header field; a rejected value keeps the previous format.
Status nemsRegExpSetFormat_impl(int32_t format, RegExpState* state) {
    if (state == nullptr) return StatusNullPointer;
    if (format != kFormatBytes && format != kFormatUtf8) return StatusBadFormat;
    state->header.format = format;
    return StatusOk;
}

}  // namespace nemch
