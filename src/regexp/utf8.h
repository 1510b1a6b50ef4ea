// The UTF-8 reading rules of the regular-expression engine, shared by the
// pattern compiler and the matcher.
//
// A sequence is 1 to 6 bytes: a lead byte with k leading one bits (k = 2 to
// 6) and k - 1 continuation bytes 10xxxxxx. Overlong forms are refused; five-
// and six-byte forms (values up to 0x7FFFFFFF), surrogates and values above
// 0x10FFFF are accepted. Whatever is not a valid sequence is one byte wide.
//
// Every function reads at most `avail` bytes from p (avail >= 1), and reads
// the continuation bytes in order, stopping at the first that does not fit.
// Text that ends in a zero byte may therefore be read with
// avail = kUtf8MaxLength: the zero is never a continuation byte.
#pragma once

#include <cstdint>

namespace nemch {

inline constexpr int32_t kUtf8MaxLength = 6;

// Decodes the sequence at p. Returns its length k >= 1 with the value in
// *codePoint; or, for an invalid sequence, a value of 0 or below with the
// byte at p (zero-extended) in *codePoint:
//    0       p[0] cannot start a sequence (a continuation byte, 0xFE, 0xFF);
//   -(i+1)   continuation byte i (0-based) is not 10xxxxxx or lies at or
//            beyond p + avail;
//   -k       the k-byte sequence is an overlong form.
inline int32_t utf8Decode(const uint8_t* p, int32_t avail, int32_t* codePoint) {
    const uint32_t lead = p[0];
    *codePoint = static_cast<int32_t>(lead);
    if (lead < 0x80) return 1;
    int32_t k;
    uint32_t value;
    uint32_t smallest;  // the least value that needs k bytes
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) { k = 2; value = lead & 0x1F; smallest = 0x80; }
    else if (lead < 0xF0) { k = 3; value = lead & 0x0F; smallest = 0x800; }
    else if (lead < 0xF8) { k = 4; value = lead & 0x07; smallest = 0x10000; }
    else if (lead < 0xFC) { k = 5; value = lead & 0x03; smallest = 0x200000; }
    else if (lead < 0xFE) { k = 6; value = lead & 0x01; smallest = 0x4000000; }
    else return 0;
    for (int32_t i = 1; i < k; ++i) {
        if (i >= avail) return -i;
        const uint32_t next = p[i];
        if ((next & 0xC0) != 0x80) return -i;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < smallest) return -k;
    *codePoint = static_cast<int32_t>(value);
    return k;
}

// Zero-terminated text: the terminator bounds the read.
inline int32_t utf8Decode(const uint8_t* p, int32_t* codePoint) {
    return utf8Decode(p, kUtf8MaxLength, codePoint);
}

// The width in bytes of the character at p: the sequence's length when it
// is valid, else 1.
inline int32_t utf8SequenceLength(const uint8_t* p, int32_t avail) {
    if (p[0] < 0x80) return 1;
    int32_t cp;
    const int32_t k = utf8Decode(p, avail, &cp);
    return k > 0 ? k : 1;
}

inline int32_t utf8SequenceLength(const uint8_t* p) {
    return utf8SequenceLength(p, kUtf8MaxLength);
}

}  // namespace nemch
