// Forward search for a literal under ASCII case folding: a byte from 'a' to
// 'z' equals its upper-case form, every other byte only itself. The literal
// searches of the search driver and the matcher's leading-literal skip use it
// when option i is in force.
#pragma once

#include <cstdint>

namespace nemch {

// The first position i, 0 <= i <= length - n, where the n >= 1 bytes at s + i
// equal the literal under ASCII case folding, or -1.
int32_t findFoldedLiteral(const uint8_t* s, int32_t length, const uint8_t* literal, int32_t n);

// The last such position, or -1.
int32_t findFoldedLiteralLast(const uint8_t* s, int32_t length, const uint8_t* literal, int32_t n);

}  // namespace nemch
