// Byte-set search, forwards and backwards.
//
// The set is prepared once per call for the kernel that suits it (see
// byteset.h): with the SSE4.2 feature and a set of up to 16 bytes, one string
// compare per 16 source bytes; otherwise the nibble tables. A set of one byte
// is searched as that byte. Every kernel gives the same answers.
#include "strings/findany.h"

#include <cstdint>
#include <type_traits>

#include "frame/feature.h"
#include "frame/simd.h"
#include "strings/byteset.h"
#include "strings/findc.h"

namespace nemch {
namespace {

template <class Dir>
int32_t findAny(const uint8_t* src, int32_t srcLen, const uint8_t* set, int32_t setLen,
                bool hasSse42) {
    if (srcLen == 0 || setLen == 0) return -1;
    if (setLen == 1)
        return std::is_same_v<Dir, simd::Forward> ? detail::findByteForward(src, srcLen, set[0])
                                                  : detail::findByteBackward(src, srcLen, set[0]);
    return byteset::findMember<Dir>(src, srcLen, set, setLen, hasSse42);
}

}  // namespace

Status nemsFindCAny_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* anyOf,
                            int32_t anyOfLen, int32_t* index) {
    if (src == nullptr || anyOf == nullptr || index == nullptr) return StatusNullPointer;
    if (srcLen < 0 || anyOfLen < 0) return StatusBadLength;
    // The length test comes first: a long set never leads to the query.
    const bool sse42 = anyOfLen <= kMaxSse42SetLength && hasSse42();
    *index = findAny<simd::Forward>(src, srcLen, anyOf, anyOfLen, sse42);
    return StatusOk;
}

Status nemsFindRevCAny_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* anyOf,
                               int32_t anyOfLen, int32_t* index) {
    if (src == nullptr || anyOf == nullptr || index == nullptr) return StatusNullPointer;
    if (srcLen < 0 || anyOfLen < 0) return StatusBadLength;
    const bool sse42 = anyOfLen <= kMaxSse42SetLength && hasSse42();
    *index = findAny<simd::Backward>(src, srcLen, anyOf, anyOfLen, sse42);
    return StatusOk;
}

}  // namespace nemch
