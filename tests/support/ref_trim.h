// Plain reference models of the trims: the kept range found one byte at a
// time from each end.
#pragma once
#include <cstdint>

namespace ref {

struct KeptRange {
    int32_t begin;
    int32_t length;  // 0 when nothing is kept (begin is then 0)
};

enum class TrimEnds { Start, End, Both };

template <class IsTrimmed>
KeptRange keptRange(const uint8_t* s, int32_t n, TrimEnds ends, IsTrimmed isTrimmed) {
    int32_t begin = 0;
    int32_t end = n;
    if (ends != TrimEnds::End)
        while (begin < end && isTrimmed(s[begin])) ++begin;
    if (ends != TrimEnds::Start)
        while (end > begin && isTrimmed(s[end - 1])) --end;
    if (begin == end) return {0, 0};
    return {begin, end - begin};
}

inline KeptRange trimValue(const uint8_t* s, int32_t n, uint8_t value) {
    return keptRange(s, n, TrimEnds::Both, [value](uint8_t b) { return b == value; });
}

inline KeptRange trimSet(const uint8_t* s, int32_t n, const uint8_t* set, int32_t setLen,
                         TrimEnds ends) {
    return keptRange(s, n, ends, [set, setLen](uint8_t b) {
        for (int32_t j = 0; j < setLen; ++j)
            if (set[j] == b) return true;
        return false;
    });
}

}  // namespace ref
