// Replacement: the template size query and the template parser.
#include "regexp/replace.h"

#include <cstdint>
#include <cstring>

#include "nemch.h"
#include "regexp/state.h"

namespace nemch {
namespace {

// ---- Template parsing -------------------------------------------------------

// Length of the zero-terminated template, or -1 when its block size would not
// fit in a signed 32-bit int.
int64_t templateLength(const uint8_t* text) {
    const uint64_t len = std::strlen(reinterpret_cast<const char*>(text));
    return len > static_cast<uint64_t>(kMaxTemplateLength) ? -1 : static_cast<int64_t>(len);
}

inline bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }

// Reads the decimal number at p, moving p past its digits. A number too large
// for int32_t saturates to INT32_MAX, which no group has.
int32_t readGroupNumber(const uint8_t*& p) {
    int32_t value = 0;
    for (; isDigit(*p); ++p) {
        const int32_t digit = *p - '0';
        value = value > (INT32_MAX - digit) / 10 ? INT32_MAX : value * 10 + digit;
    }
    return value;
}

// Splits the template into literal stretches and group references, writing
// the elements to `out` and their number to `count`. A "$" must be followed
// by "&" or a number of at least 1; a backslash ends the current stretch and
// drops itself, the byte after it being read like any other.
Status parseTemplate(const uint8_t* text, ReplaceElement* out, uint32_t& count) {
    count = 0;
    const uint8_t* run = text;  // start of the literal stretch being collected
    const uint8_t* p = text;
    auto endRun = [&] {
        if (p > run) out[count++] = {kElementLiteral, static_cast<int32_t>(p - run), run};
    };
    while (*p != 0) {
        if (*p == '\\') {
            endRun();
            run = ++p;
        } else if (*p == '$') {
            endRun();
            ++p;
            int32_t group = 0;
            if (*p == '&') {
                ++p;
            } else {
                if (!isDigit(*p)) return StatusRegExpBadReference;
                group = readGroupNumber(p);
                if (group == 0) return StatusRegExpBadReference;
            }
            out[count++] = {kElementGroup, group, nullptr};
            run = p;
        } else {
            ++p;
        }
    }
    endRun();
    return StatusOk;
}

}  // namespace

Status nemsRegExpReplaceGetSize_impl(const uint8_t* templateText, int32_t* size) {
    if (size == nullptr) return StatusNullPointer;
    const int64_t length = templateText == nullptr ? 0 : templateLength(templateText);
    if (length < 0) return StatusBadLength;
    *size = replaceStateSizeFor(length);
    return StatusOk;
}

Status nemsRegExpReplaceInit_impl(const uint8_t* templateText, RegExpReplaceState* replaceState) {
    if (replaceState == nullptr) return StatusNullPointer;
    if (templateText == nullptr) {
        replaceState->elements = nullptr;
        replaceState->elementCount = 0;
        return StatusOk;
    }
    if (templateLength(templateText) < 0) return StatusBadLength;
    // Until the parse succeeds the block reads as an empty template.
    replaceState->elementCount = 0;
    ReplaceElement* area = replaceState->elementArea();
    replaceState->elements = area;
    uint32_t count = 0;
    const Status status = parseTemplate(templateText, area, count);
    if (status != StatusOk) return status;
    replaceState->elementCount = count;
    return StatusOk;
}

}  // namespace nemch
