// The parsed replacement template RegExpReplaceState: a 16-byte header and
// one 16-byte element per piece of the template, in one caller-allocated
// block. The layout is fixed; callers and tests may read it directly.
//
//   offset 0    reserved (never written or read)
//   offset 4    elementCount
//   offset 8    elements: address of offset 16 of this block, or null after a
//               null template
//   offset 16   elementCount elements
//
// Literal elements point into the caller's template text, which must outlive
// the block unchanged; the block points into itself, so it is never moved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nemch.h"
#include "regexp/state.h"

namespace nemch {

inline constexpr int32_t kReplaceHeaderSize = 16;
inline constexpr int32_t kReplaceElementSize = 16;
// Longest template whose block size fits in a signed 32-bit int.
inline constexpr int64_t kMaxTemplateLength =
    (INT32_MAX - int64_t{kReplaceHeaderSize}) / kReplaceElementSize;

// Element kinds share their values with the node opcodes of the same meaning.
inline constexpr uint32_t kElementLiteral = NodeByteRun;  // text of operand bytes
inline constexpr uint32_t kElementGroup = NodeBackref;    // group number operand, 0 the whole match

struct ReplaceElement {
    uint32_t kind;
    int32_t operand;     // literal: length (at least 1); group: its number
    const uint8_t* text; // literal: its first byte in the template; unused for a group
};

// Every element takes at least one template byte, so a template of `length`
// bytes never needs more than `length` elements. Callers check the length
// against kMaxTemplateLength first.
inline constexpr int32_t replaceStateSizeFor(int64_t length) {
    return static_cast<int32_t>(kReplaceHeaderSize + kReplaceElementSize * length);
}

static_assert(sizeof(ReplaceElement) == kReplaceElementSize);
static_assert(offsetof(ReplaceElement, kind) == 0);
static_assert(offsetof(ReplaceElement, operand) == 4);
static_assert(offsetof(ReplaceElement, text) == 8);
static_assert(replaceStateSizeFor(kMaxTemplateLength) <= INT32_MAX);
static_assert(kReplaceHeaderSize + kReplaceElementSize * (kMaxTemplateLength + 1) > INT32_MAX);

}  // namespace nemch

// The block itself (opaque in the public header). The element array follows
// the header; its size depends on the template.
struct RegExpReplaceState {
    uint32_t reserved;
    uint32_t elementCount;
    const nemch::ReplaceElement* elements;

    // Where the element array lives: offset 16 of this block.
    nemch::ReplaceElement* elementArea() {
        return reinterpret_cast<nemch::ReplaceElement*>(reinterpret_cast<uint8_t*>(this) +
                                                        nemch::kReplaceHeaderSize);
    }
};

static_assert(offsetof(RegExpReplaceState, reserved) == 0);
static_assert(offsetof(RegExpReplaceState, elementCount) == 4);
static_assert(offsetof(RegExpReplaceState, elements) == 8);
static_assert(sizeof(RegExpReplaceState) == nemch::kReplaceHeaderSize);
