// Byte-set search, forwards and backwards.
//
// Two kinds of kernel give identical results. With SSE4.2 and a set of at
// most 80 bytes, the set is held in k = ceil(len / 16) registers (k = 1..5)
// and the explicit-length string compare tests 16 source bytes against each
// of them per step. Otherwise a generic kernel runs: sources under 16 bytes
// are compared byte by byte, sets of 10 or more bytes go through a 256-entry
// membership table, smaller sets are compared as broadcast registers.
//
// No kernel reads outside the source or the set: a set chunk or a source
// shorter than 16 bytes is gathered in pieces of 1, 2, 4 and 8 bytes, and the
// forward tail of a long source is re-read from its end and shuffled down.
#include "strings/findany.h"

#include <emmintrin.h>
#include <nmmintrin.h>
#include <tmmintrin.h>

#include <cstdint>
#include <cstring>

#include "frame/feature.h"
#include "frame/simd.h"

#define NEMCH_SSE42 __attribute__((target("sse4.2")))

namespace nemch {
namespace {

using namespace simd;

// Byte-shuffle masks, taken as 16-byte windows at an offset; a mask byte 0x80
// zeroes its lane. The window at 16 - r moves lanes 16 - r..15 down to lanes
// 0..r - 1; the window at 24 - j moves lanes 0..7 up by j lanes and zeroes
// the lanes below them.
alignas(16) constexpr uint8_t kShuffleWindows[48] = {
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0,    1,    2,    3,    4,    5,    6,    7,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0,    0,    0,    0,    0,    0,    0,    0,
};
inline __m128i shuffleWindow(int32_t offset) { return loadUnaligned(kShuffleWindows + offset); }

// The n (0..15) bytes at p in lanes 0..n-1, zero above; reads exactly those
// bytes, each piece placed above the ones gathered before it.
inline __m128i gatherShort(const uint8_t* p, int32_t n) {
    uint64_t low = 0;
    int32_t have = 0;
    if (n & 1) {
        low = p[0];
        have = 1;
    }
    if (n & 2) {
        low |= uint64_t{loadUint16(p + have)} << (8 * have);
        have += 2;
    }
    if (n & 4) {
        low |= uint64_t{loadUint32(p + have)} << (8 * have);
        have += 4;
    }
    __m128i v = _mm_cvtsi64_si128(static_cast<int64_t>(low));
    if (n & 8) v = _mm_or_si128(v, _mm_shuffle_epi8(loadLow8(p + have), shuffleWindow(24 - have)));
    return v;
}

// The last r (1..15) bytes of the 16 ending at end, moved down to lanes
// 0..r-1 (the lanes above hold other bytes of the block).
inline __m128i lastBytesOfBlock(const uint8_t* end, int32_t r) {
    return _mm_shuffle_epi8(loadUnaligned(end - 16), shuffleWindow(16 - r));
}

// ---- SSE4.2 kernels ----------------------------------------------------------

constexpr int kFirstMemberMode =
    _SIDD_UBYTE_OPS | _SIDD_CMP_EQUAL_ANY | _SIDD_POSITIVE_POLARITY | _SIDD_LEAST_SIGNIFICANT;
constexpr int kLastMemberMode =
    _SIDD_UBYTE_OPS | _SIDD_CMP_EQUAL_ANY | _SIDD_POSITIVE_POLARITY | _SIDD_MOST_SIGNIFICANT;

// The set as K registers of 16 bytes; the last holds lastLen (1..16) bytes.
template <int K>
struct SetChunks {
    __m128i chunk[K];
    int32_t lastLen;

    SetChunks(const uint8_t* set, int32_t setLen) : lastLen(setLen - 16 * (K - 1)) {
        for (int j = 0; j < K - 1; ++j) chunk[j] = loadUnaligned(set + 16 * j);
        const uint8_t* last = set + 16 * (K - 1);
        chunk[K - 1] = lastLen == 16 ? loadUnaligned(last) : gatherShort(last, lastLen);
    }
    int32_t lengthOf(int j) const { return j == K - 1 ? lastLen : 16; }
};

// Lane of the first of the blockLen bytes of block that is in the set, or 16.
template <int K>
NEMCH_SSE42 inline int32_t firstMemberLane(const SetChunks<K>& set, __m128i block,
                                           int32_t blockLen) {
    int32_t best = 16;
    for (int j = 0; j < K; ++j) {
        const int32_t lane =
            _mm_cmpestri(set.chunk[j], set.lengthOf(j), block, blockLen, kFirstMemberMode);
        best = lane < best ? lane : best;
    }
    return best;
}

// Lane of the last of the blockLen bytes of block that is in the set, or 16.
// XOR with 16 maps "none" (16) to 0 and lane i to 16 + i, so the largest
// mapped value belongs to the highest matching lane.
template <int K>
NEMCH_SSE42 inline int32_t lastMemberLane(const SetChunks<K>& set, __m128i block,
                                          int32_t blockLen) {
    int32_t best = 0;
    for (int j = 0; j < K; ++j) {
        const int32_t mapped =
            _mm_cmpestri(set.chunk[j], set.lengthOf(j), block, blockLen, kLastMemberMode) ^ 16;
        best = mapped > best ? mapped : best;
    }
    return best ^ 16;
}

template <int K>
NEMCH_SSE42 int32_t findAnyForwardSse42(const uint8_t* src, int32_t srcLen, const uint8_t* set,
                                        int32_t setLen) {
    if (srcLen == 0 || setLen == 0) return -1;
    const SetChunks<K> chunks(set, setLen);
    int32_t pos = 0;
    for (; srcLen - pos >= 16; pos += 16) {
        const int32_t lane = firstMemberLane(chunks, loadUnaligned(src + pos), 16);
        if (lane < 16) return pos + lane;
    }
    const int32_t rest = srcLen - pos;
    if (rest == 0) return -1;
    const __m128i tail =
        srcLen >= 16 ? lastBytesOfBlock(src + srcLen, rest) : gatherShort(src, rest);
    const int32_t lane = firstMemberLane(chunks, tail, rest);
    return lane < rest ? pos + lane : -1;
}

template <int K>
NEMCH_SSE42 int32_t findAnyBackwardSse42(const uint8_t* src, int32_t srcLen, const uint8_t* set,
                                         int32_t setLen) {
    if (srcLen == 0 || setLen == 0) return -1;
    const SetChunks<K> chunks(set, setLen);
    int32_t end = srcLen;
    for (; end >= 16; end -= 16) {
        const int32_t lane = lastMemberLane(chunks, loadUnaligned(src + end - 16), 16);
        if (lane < 16) return end - 16 + lane;
    }
    if (end == 0) return -1;
    // The first `end` bytes: a long source has 16 readable bytes at its start.
    const __m128i head = srcLen >= 16 ? loadUnaligned(src) : gatherShort(src, end);
    const int32_t lane = lastMemberLane(chunks, head, end);
    return lane < end ? lane : -1;
}

using FindAnyKernel = int32_t (*)(const uint8_t*, int32_t, const uint8_t*, int32_t);

constexpr FindAnyKernel kForwardSse42[5] = {
    findAnyForwardSse42<1>, findAnyForwardSse42<2>, findAnyForwardSse42<3>,
    findAnyForwardSse42<4>, findAnyForwardSse42<5>};
constexpr FindAnyKernel kBackwardSse42[5] = {
    findAnyBackwardSse42<1>, findAnyBackwardSse42<2>, findAnyBackwardSse42<3>,
    findAnyBackwardSse42<4>, findAnyBackwardSse42<5>};

// Set-length class 0..4: sets of up to 16 bytes, 17..32, ..., 65..80.
inline int32_t chunkClass(int32_t setLen) { return setLen <= 16 ? 0 : (setLen - 1) / 16; }

// ---- Generic kernels ---------------------------------------------------------

bool isMember(uint8_t byte, const uint8_t* set, int32_t setLen) {
    for (int32_t j = 0; j < setLen; ++j)
        if (byte == set[j]) return true;
    return false;
}

// First / last position in [from, to) whose byte is in the set, or -1.
int32_t findAnyForwardBytes(const uint8_t* src, int32_t from, int32_t to, const uint8_t* set,
                            int32_t setLen) {
    for (int32_t i = from; i < to; ++i)
        if (isMember(src[i], set, setLen)) return i;
    return -1;
}
int32_t findAnyBackwardBytes(const uint8_t* src, int32_t from, int32_t to, const uint8_t* set,
                             int32_t setLen) {
    for (int32_t i = to; i-- > from;)
        if (isMember(src[i], set, setLen)) return i;
    return -1;
}

struct MembershipTable {
    uint8_t marked[256];
    MembershipTable(const uint8_t* set, int32_t setLen) {
        std::memset(marked, 0, sizeof marked);
        for (int32_t j = 0; j < setLen; ++j) marked[set[j]] = 1;
    }
    bool operator()(uint8_t byte) const { return marked[byte] != 0; }
};

int32_t findAnyForwardTable(const uint8_t* src, int32_t srcLen, const uint8_t* set,
                            int32_t setLen) {
    const MembershipTable member(set, setLen);
    int32_t i = 0;
    for (; srcLen - i >= 4; i += 4) {
        if ((member.marked[src[i]] | member.marked[src[i + 1]] | member.marked[src[i + 2]] |
             member.marked[src[i + 3]]) != 0)
            break;
    }
    for (; i < srcLen; ++i)
        if (member(src[i])) return i;
    return -1;
}

int32_t findAnyBackwardTable(const uint8_t* src, int32_t srcLen, const uint8_t* set,
                             int32_t setLen) {
    const MembershipTable member(set, setLen);
    int32_t end = srcLen;
    for (; end >= 4; end -= 4) {
        if ((member.marked[src[end - 1]] | member.marked[src[end - 2]] |
             member.marked[src[end - 3]] | member.marked[src[end - 4]]) != 0)
            break;
    }
    for (int32_t i = end; i-- > 0;)
        if (member(src[i])) return i;
    return -1;
}

// Lanes of block equal to any of the N broadcast set bytes, as a bit mask.
template <int N>
inline uint32_t memberMask(const __m128i (&needles)[N], __m128i block) {
    __m128i hits = _mm_cmpeq_epi8(block, needles[0]);
    for (int j = 1; j < N; ++j) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, needles[j]));
    return laneMask(hits);
}

template <int N>
int32_t findAnyForwardBroadcast(const uint8_t* src, int32_t srcLen, const uint8_t* set) {
    __m128i needles[N];
    for (int j = 0; j < N; ++j) needles[j] = broadcast(set[j]);
    const int32_t whole = srcLen & ~int32_t{15};
    for (int32_t pos = 0; pos < whole; pos += 16) {
        const uint32_t mask = memberMask(needles, loadUnaligned(src + pos));
        if (mask != 0) return pos + lowestLane(mask);
    }
    return findAnyForwardBytes(src, whole, srcLen, set, N);
}

template <int N>
int32_t findAnyBackwardBroadcast(const uint8_t* src, int32_t srcLen, const uint8_t* set) {
    __m128i needles[N];
    for (int j = 0; j < N; ++j) needles[j] = broadcast(set[j]);
    const int32_t head = srcLen & 15;
    for (int32_t end = srcLen; end > head; end -= 16) {
        const uint32_t mask = memberMask(needles, loadUnaligned(src + end - 16));
        if (mask != 0) return end - 16 + highestLane(mask);
    }
    return findAnyBackwardBytes(src, 0, head, set, N);
}

using BroadcastKernel = int32_t (*)(const uint8_t*, int32_t, const uint8_t*);
constexpr BroadcastKernel kForwardBroadcast[9] = {
    findAnyForwardBroadcast<1>, findAnyForwardBroadcast<2>, findAnyForwardBroadcast<3>,
    findAnyForwardBroadcast<4>, findAnyForwardBroadcast<5>, findAnyForwardBroadcast<6>,
    findAnyForwardBroadcast<7>, findAnyForwardBroadcast<8>, findAnyForwardBroadcast<9>};
constexpr BroadcastKernel kBackwardBroadcast[9] = {
    findAnyBackwardBroadcast<1>, findAnyBackwardBroadcast<2>, findAnyBackwardBroadcast<3>,
    findAnyBackwardBroadcast<4>, findAnyBackwardBroadcast<5>, findAnyBackwardBroadcast<6>,
    findAnyBackwardBroadcast<7>, findAnyBackwardBroadcast<8>, findAnyBackwardBroadcast<9>};

// Sets of this many bytes or more are searched through the table.
constexpr int32_t kTableSetLength = 10;

int32_t findAnyForwardGeneric(const uint8_t* src, int32_t srcLen, const uint8_t* set,
                              int32_t setLen) {
    if (srcLen == 0 || setLen == 0) return -1;
    if (srcLen < 16) return findAnyForwardBytes(src, 0, srcLen, set, setLen);
    if (setLen >= kTableSetLength) return findAnyForwardTable(src, srcLen, set, setLen);
    return kForwardBroadcast[setLen - 1](src, srcLen, set);
}

int32_t findAnyBackwardGeneric(const uint8_t* src, int32_t srcLen, const uint8_t* set,
                               int32_t setLen) {
    if (srcLen == 0 || setLen == 0) return -1;
    if (srcLen < 16) return findAnyBackwardBytes(src, 0, srcLen, set, setLen);
    if (setLen >= kTableSetLength) return findAnyBackwardTable(src, srcLen, set, setLen);
    return kBackwardBroadcast[setLen - 1](src, srcLen, set);
}

}  // namespace

Status nemsFindCAny_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* anyOf,
                            int32_t anyOfLen, int32_t* index) {
    if (src == nullptr || anyOf == nullptr || index == nullptr) return StatusNullPointer;
    if (srcLen < 0 || anyOfLen < 0) return StatusBadLength;
    // The length test comes first: a long set never leads to the query.
    if (anyOfLen <= kMaxSse42SetLength && hasSse42())
        *index = kForwardSse42[chunkClass(anyOfLen)](src, srcLen, anyOf, anyOfLen);
    else
        *index = findAnyForwardGeneric(src, srcLen, anyOf, anyOfLen);
    return StatusOk;
}

Status nemsFindRevCAny_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* anyOf,
                               int32_t anyOfLen, int32_t* index) {
    if (src == nullptr || anyOf == nullptr || index == nullptr) return StatusNullPointer;
    if (srcLen < 0 || anyOfLen < 0) return StatusBadLength;
    if (anyOfLen <= kMaxSse42SetLength && hasSse42())
        *index = kBackwardSse42[chunkClass(anyOfLen)](src, srcLen, anyOf, anyOfLen);
    else
        *index = findAnyBackwardGeneric(src, srcLen, anyOf, anyOfLen);
    return StatusOk;
}

}  // namespace nemch
