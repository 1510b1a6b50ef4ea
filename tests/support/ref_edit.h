// Plain reference models of joining, splitting and editing: the results and
// statuses as obvious loops over std::vector, for comparison with the library.
#pragma once
#include <cstdint>
#include <vector>

namespace ref {

using Bytes = std::vector<uint8_t>;

// Status values, spelled out so the models need no library header.
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kSplitIncomplete = 26;
inline constexpr int32_t kPieceTruncated = 27;
inline constexpr int32_t kBadSize = -6;
inline constexpr int32_t kNullPointer = -8;
inline constexpr int32_t kBadLength = -15;

inline Bytes concat(const uint8_t* a, int32_t aLen, const uint8_t* b, int32_t bLen) {
    Bytes out(a, a + aLen);
    out.insert(out.end(), b, b + bLen);
    return out;
}

// Joins the list into *out element by element; an element with a null
// pointer or a negative length stops the join with its status, leaving what
// was written before it (the delimiter of the bad element is not written).
inline int32_t join(const uint8_t* const* list, const int32_t* lens, int32_t count, bool delimited,
                    uint8_t delim, Bytes* out) {
    out->clear();
    if (count < 1) return kBadSize;
    for (int32_t k = 0; k < count; ++k) {
        if (list[k] == nullptr) return kNullPointer;
        if (lens[k] < 0) return kBadLength;
        if (delimited && k > 0) out->push_back(delim);
        out->insert(out->end(), list[k], list[k] + lens[k]);
    }
    return kOk;
}

struct SplitResult {
    int32_t status = kOk;
    std::vector<Bytes> pieces;  // as stored (cut to capacity)
};

// Splits at delim into at most capacities.size() pieces; capacities are the
// slot capacities (all valid). Pieces are the stored bytes.
inline SplitResult split(const uint8_t* src, int32_t len, uint8_t delim, const std::vector<int32_t>& capacities) {
    SplitResult r;
    const int32_t slots = static_cast<int32_t>(capacities.size());
    if (slots < 1) {
        r.status = kBadSize;
        return r;
    }
    int32_t start = 0;
    bool truncated = false;
    bool remaining = len > 0;
    while (remaining && static_cast<int32_t>(r.pieces.size()) < slots) {
        int32_t end = start;
        while (end < len && src[end] != delim) ++end;
        const int32_t capacity = capacities[r.pieces.size()];
        const int32_t stored = end - start > capacity ? capacity : end - start;
        truncated |= end - start > capacity;
        r.pieces.emplace_back(src + start, src + start + stored);
        start = end + 1;
        remaining = start < len;
    }
    if (remaining) r.status = kSplitIncomplete;
    else if (truncated) r.status = kPieceTruncated;
    return r;
}

inline Bytes insert(const Bytes& s, const Bytes& ins, int32_t at) {
    Bytes out(s.begin(), s.begin() + at);
    out.insert(out.end(), ins.begin(), ins.end());
    out.insert(out.end(), s.begin() + at, s.end());
    return out;
}

inline Bytes remove(const Bytes& s, int32_t at, int32_t n) {
    Bytes out(s.begin(), s.begin() + at);
    out.insert(out.end(), s.begin() + at + n, s.end());
    return out;
}

inline void replaceByte(const uint8_t* src, uint8_t* dst, int32_t len, uint8_t oldValue, uint8_t newValue) {
    for (int32_t i = 0; i < len; ++i) dst[i] = src[i] == oldValue ? newValue : src[i];
}

}  // namespace ref
