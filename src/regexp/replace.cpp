// Replacement: the template size query, the template parser and the
// replacement itself, which runs the search core and assembles the output
// from the source stretches between matches and the expanded template.
#include "regexp/replace.h"

#include <cstdint>
#include <cstring>

#include "frame/copy.h"
#include "nemch.h"
#include "regexp/search.h"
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

// ---- Output assembly ----------------------------------------------------------

// The output buffer as it fills. A piece is written only when at least one
// byte of the capacity stays free after it.
struct Output {
    uint8_t* dst;
    int32_t capacity;
    int32_t written;

    bool fits(int64_t n) const { return n < capacity - written; }
    void write(const uint8_t* p, int32_t n) {
        if (n > 0) copyBytes(p, dst + written, n);
        written += n;
    }
    // Writes the piece when it fits; reports whether it did.
    bool put(const uint8_t* p, int32_t n) {
        if (!fits(n)) return false;
        write(p, n);
        return true;
    }
};

// The spans of one match as the search stored them: `available` slots, the
// whole match first; groups beyond them insert nothing.
struct Match {
    const MatchSpan* spans;
    int32_t available;

    // Length of the group's text, 0 for a group not stored or not taking part.
    int32_t groupLength(int32_t group) const {
        return group < available && spans[group].length > 0 ? spans[group].length : 0;
    }
};

// Expands the template for one match, element by element, each written only
// when a free byte stays after it. When one does not fit, the expansion is
// abandoned: the elements already written stay in dst but are not counted.
bool expandMatch(Output& out, const RegExpReplaceState& rs, const Match& m) {
    const int32_t before = out.written;
    for (uint32_t i = 0; i < rs.elementCount; ++i) {
        const ReplaceElement& e = rs.elements[i];
        const bool literal = e.kind == kElementLiteral;
        const uint8_t* text = literal ? e.text : m.spans[0].start;
        const int32_t len = literal ? e.operand : m.groupLength(e.operand);
        if (!literal && len > 0) text = m.spans[e.operand].start;
        if (!out.put(text, len)) {
            out.written = before;
            return false;
        }
    }
    return true;
}

inline int32_t offsetIn(const uint8_t* src, const uint8_t* p) { return static_cast<int32_t>(p - src); }

// The source as it is, as far as it fits (no match, or the search failed).
void copyUnchanged(const uint8_t* src, int32_t length, Output& out, int32_t* srcLen) {
    const int32_t n = length < out.capacity ? length : out.capacity;
    out.write(src, n);
    *srcLen = n;
}

// Replaces the one match held in the first `stored` spans.
void replaceFirst(const uint8_t* src, int32_t length, const MatchSpan* spans, int32_t stored,
                  const RegExpReplaceState& rs, Output& out, int32_t* srcLen) {
    const int32_t start = offsetIn(src, spans[0].start);
    const int32_t end = start + spans[0].length;
    if (!out.put(src, start)) {
        *srcLen = 0;
        return;
    }
    if (!expandMatch(out, rs, Match{spans, stored})) {
        *srcLen = start;
        return;
    }
    *srcLen = out.put(src + end, length - end) ? length : end;
}

// Replaces every match held in the spans, groupCount spans per match in
// subject order (the last match possibly cut short by the span capacity).
void replaceAll(const uint8_t* src, int32_t length, const MatchSpan* spans, int32_t stored,
                int32_t groupCount, const RegExpReplaceState& rs, Output& out, int32_t* srcLen) {
    int32_t pos = 0;  // end of the source consumed so far
    for (int32_t first = 0; first < stored; first += groupCount) {
        const Match m{spans + first, stored - first < groupCount ? stored - first : groupCount};
        const int32_t start = offsetIn(src, m.spans[0].start);
        if (!out.put(src + pos, start - pos)) {
            *srcLen = pos;
            return;
        }
        if (!expandMatch(out, rs, m)) {
            *srcLen = start;
            return;
        }
        pos = start + m.spans[0].length;
    }
    *srcLen = out.put(src + pos, length - pos) ? length : pos;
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

Status nemsRegExpReplace_8u_impl(const uint8_t* src, int32_t* srcLen, uint8_t* dst, int32_t* dstLen,
                                 MatchSpan* spans, int32_t* spanCount, RegExpState* state,
                                 const RegExpReplaceState* replaceState) {
    if (src == nullptr || srcLen == nullptr || state == nullptr || dst == nullptr || replaceState == nullptr ||
        dstLen == nullptr || spanCount == nullptr || spans == nullptr)
        return StatusNullPointer;
    if (*srcLen < 1 || *dstLen < 1) return StatusBadSize;
    const int32_t length = *srcLen;
    Output out{dst, *dstLen, 0};
    // The whole match is kept in a global search too: it tells where each
    // match ends. A single search stores it anyway.
    const Status status = regExpSearch(src, length, state, spans, spanCount, true);
    if (status < 0 || *spanCount < 1)
        copyUnchanged(src, length, out, srcLen);
    else if ((state->header.options & kOptionGlobal) == 0)
        replaceFirst(src, length, spans, *spanCount, *replaceState, out, srcLen);
    else
        replaceAll(src, length, spans, *spanCount, state->header.groupCount, *replaceState, out, srcLen);
    *dstLen = out.written;
    return status;
}

}  // namespace nemch
