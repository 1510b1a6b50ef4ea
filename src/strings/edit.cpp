// Joining, splitting and editing of byte strings.
//
// Every byte these functions move goes through the block copy and move
// (copyBytes, moveBytes), except the pieces of a split of up to 16 bytes,
// copied inline. Splitting looks for delimiters 16 bytes at a time and hands
// longer stretches without one to the single-byte search. Only the byte
// replacement has a kernel of its own.
// Offsets into outputs are kept in pointers, never summed in 32 bits, so a
// joined result longer than 2^31 - 1 bytes is still written correctly.
#include "strings/edit.h"

#include <emmintrin.h>

#include <cstddef>

#include "frame/copy.h"
#include "frame/simd.h"
#include "strings/findc.h"

namespace nemch {

namespace {

using namespace simd;

// ---- Movement --------------------------------------------------------------

// Copies len bytes (possibly none) from src to out and returns the end of
// what was written. The block copy wants at least one byte.
inline uint8_t* append(const uint8_t* src, int32_t len, uint8_t* out) {
    if (len > 0) copyBytes(src, out, len);
    return out + len;
}

// The same for the pieces of a split: most are short words or fields, and up
// to 16 bytes are copied inline, where a call would cost more than the copy.
inline void copyPiece(const uint8_t* src, int32_t len, uint8_t* out) {
    if (len <= 16) {
        copyShortPiece(src, out, static_cast<size_t>(len));
    } else {
        copyBytes(src, out, len);
    }
}

// Moves len bytes (possibly none); the ranges may overlap.
inline void move(const uint8_t* src, uint8_t* dst, int32_t len) {
    if (len > 0) moveBytes(src, dst, len);
}

// ---- Joining ---------------------------------------------------------------

// The list elements one after another, each checked just before it is
// written; with a delimiter, it goes before every element but the first,
// after that element passed its checks.
Status joinList(const uint8_t* const* srcList, const int32_t* srcLenList, int32_t listCount,
                bool delimited, uint8_t delim, uint8_t* dst) {
    uint8_t* out = dst;
    for (int32_t k = 0; k < listCount; ++k) {
        const uint8_t* element = srcList[k];
        const int32_t len = srcLenList[k];
        if (element == nullptr) return StatusNullPointer;
        if (len < 0) return StatusBadLength;
        if (delimited && k > 0) *out++ = delim;
        out = append(element, len, out);
    }
    return StatusOk;
}

// ---- Splitting -------------------------------------------------------------

// The delimiters of a source in order. Most pieces are short, so the scan
// keeps the delimiters of one 16-byte block as a lane mask and hands them
// out one by one; only when a block and the next one hold none does it hand
// the rest of the source to the single-byte search. Every load lies inside
// the source: a last partial block is read as the source's last 16 bytes.
class DelimiterScan {
public:
    DelimiterScan(const uint8_t* src, int32_t len, uint8_t delim)
        : src_(src), len_(len), delim_(delim), needle_(broadcast(delim)) {
        mask_ = len > 0 ? blockMask(0) : 0;
    }

    // The offset of the next delimiter, or the source length when none is
    // left.
    int32_t next() {
        if (__builtin_expect(mask_ == 0, 0) && !refill()) return len_;
        const int32_t at = block_ + lowestLane(mask_);
        mask_ &= mask_ - 1;
        return at;
    }

private:
    // Bit i set where byte block + i is the delimiter, for the bytes of the
    // source from block on (at most 16).
    uint32_t blockMask(int32_t block) const {
        const int32_t left = len_ - block;
        if (left >= 16) return equalMask(loadUnaligned(src_ + block), needle_);
        if (len_ >= 16) return equalMask(loadUnaligned(src_ + len_ - 16), needle_) >> (16 - left);
        uint32_t m = 0;
        for (int32_t i = 0; i < left; ++i) m |= uint32_t{src_[block + i] == delim_} << i;
        return m;
    }

    // Moves to the block of the next delimiter; false when there is none.
    bool refill() {
        block_ += 16;
        if (block_ >= len_) return false;
        mask_ = blockMask(block_);
        if (mask_ != 0) return true;
        block_ += 16;
        if (block_ >= len_) return false;
        int32_t at = -1;
        nemsFindC_8u_impl(src_ + block_, len_ - block_, delim_, &at);
        if (at < 0) {
            block_ = len_;
            return false;
        }
        block_ += at;
        mask_ = blockMask(block_);
        return true;
    }

    const uint8_t* src_;
    int32_t len_;
    uint8_t delim_;
    __m128i needle_;
    int32_t block_ = 0;
    uint32_t mask_;
};

Status splitAtByte(const uint8_t* src, int32_t srcLen, uint8_t delim, uint8_t* const* dstList,
                   int32_t* dstLenList, int32_t* dstCount) {
    const int32_t slots = *dstCount;
    DelimiterScan scan(src, srcLen, delim);
    int32_t start = 0;  // of the next piece
    int32_t k = 0;
    bool truncated = false;
    while (k < slots && start < srcLen) {
        uint8_t* slot = dstList[k];
        const int32_t capacity = dstLenList[k];
        if (slot == nullptr) return StatusNullPointer;
        if (capacity < 0) return StatusBadLength;

        const int32_t end = scan.next();
        const int32_t pieceLen = end - start;
        int32_t stored = pieceLen;
        if (pieceLen > capacity) {
            stored = capacity;
            truncated = true;
        }
        dstLenList[k] = stored;
        copyPiece(src + start, stored, slot);
        ++k;
        // A delimiter at the last byte, or none, leaves nothing to split.
        if (end >= srcLen - 1) {
            start = srcLen;
            break;
        }
        start = end + 1;
    }
    *dstCount = k;
    if (k == slots && start < srcLen) return StatusSplitIncomplete;
    return truncated ? StatusPieceTruncated : StatusOk;
}

// ---- Byte replacement ------------------------------------------------------

// Replaces oldValue by newValue in every lane: a select between newValue and
// the lane under the mask of equality with oldValue. Where the lane equals
// oldValue, XOR with (oldValue ^ newValue) turns it into newValue, so the
// select is one AND and one XOR. Applied to its own result it changes
// nothing, which makes overlapping pieces and in-place use safe.
class ByteSelect {
public:
    ByteSelect(uint8_t oldValue, uint8_t newValue)
        : old_(broadcast(oldValue)),
          flip_(broadcast(static_cast<uint8_t>(oldValue ^ newValue))),
          oldByte_(oldValue),
          newByte_(newValue) {}

    __m128i operator()(__m128i v) const { return _mm_xor_si128(v, _mm_and_si128(_mm_cmpeq_epi8(v, old_), flip_)); }
    uint8_t operator()(uint8_t b) const { return b == oldByte_ ? newByte_ : b; }

    void piece4(const uint8_t* src, uint8_t* dst) const {
        const __m128i v = loadLow4(src);
        storeUint32(dst, static_cast<uint32_t>(_mm_cvtsi128_si32((*this)(v))));
    }
    void piece8(const uint8_t* src, uint8_t* dst) const {
        const __m128i v = _mm_cvtsi64_si128(static_cast<int64_t>(loadUint64(src)));
        storeUint64(dst, static_cast<uint64_t>(_mm_cvtsi128_si64((*this)(v))));
    }

private:
    __m128i old_;
    __m128i flip_;
    uint8_t oldByte_;
    uint8_t newByte_;
};

// Fewer than 16 bytes: byte by byte below 4, otherwise one piece of 4 or 8
// bytes, or two of them overlapping (the first and the last bytes).
inline void replaceShort(const uint8_t* src, uint8_t* dst, int32_t len, const ByteSelect& select) {
    if (len >= 8) {
        select.piece8(src, dst);
        if (len > 8) select.piece8(src + len - 8, dst + len - 8);
    } else if (len >= 4) {
        select.piece4(src, dst);
        if (len > 4) select.piece4(src + len - 4, dst + len - 4);
    } else {
        for (int32_t i = 0; i < len; ++i) dst[i] = select(src[i]);
    }
}

void replaceByteSelect(const uint8_t* src, uint8_t* dst, int32_t len, uint8_t oldValue, uint8_t newValue) {
    const ByteSelect select(oldValue, newValue);
    if (len < 16) {
        replaceShort(src, dst, len, select);
        return;
    }
    // Align the stores: one unaligned block, then step to the next boundary
    // of dst (the bytes in between are done twice, with the same result).
    const size_t misalign = misalignment16(dst);
    if (misalign != 0) {
        storeUnaligned(dst, select(loadUnaligned(src)));
        const int32_t step = static_cast<int32_t>(16 - misalign);
        src += step;
        dst += step;
        len -= step;
    }
    // The stores are aligned now; the loads are aligned too when the source
    // shares the destination's offset in its 16 bytes.
    if (isAligned16(src)) {
        for (; len >= 32; src += 32, dst += 32, len -= 32) {
            const __m128i a = loadAligned(src);
            const __m128i b = loadAligned(src + 16);
            storeAligned(dst, select(a));
            storeAligned(dst + 16, select(b));
        }
        if (len >= 16) {
            storeAligned(dst, select(loadAligned(src)));
            src += 16;
            dst += 16;
            len -= 16;
        }
    } else {
        for (; len >= 32; src += 32, dst += 32, len -= 32) {
            const __m128i a = loadUnaligned(src);
            const __m128i b = loadUnaligned(src + 16);
            storeAligned(dst, select(a));
            storeAligned(dst + 16, select(b));
        }
        if (len >= 16) {
            storeAligned(dst, select(loadUnaligned(src)));
            src += 16;
            dst += 16;
            len -= 16;
        }
    }
    replaceShort(src, dst, len, select);
}

}  // namespace

// ---- Implementations -------------------------------------------------------

Status nemsConcat_8u_impl(const uint8_t* src1, int32_t src1Len, const uint8_t* src2, int32_t src2Len,
                          uint8_t* dst) {
    if (src1 == nullptr || src2 == nullptr || dst == nullptr) return StatusNullPointer;
    if (src1Len < 0 || src2Len < 0) return StatusBadLength;
    append(src2, src2Len, append(src1, src1Len, dst));
    return StatusOk;
}

Status nemsConcat_8u_D2L_impl(const uint8_t* const* srcList, const int32_t* srcLenList, int32_t listCount,
                              uint8_t* dst) {
    if (srcList == nullptr || srcLenList == nullptr || dst == nullptr) return StatusNullPointer;
    if (listCount < 1) return StatusBadSize;
    return joinList(srcList, srcLenList, listCount, false, 0, dst);
}

Status nemsConcatC_8u_D2L_impl(const uint8_t* const* srcList, const int32_t* srcLenList,
                               int32_t listCount, uint8_t delim, uint8_t* dst) {
    if (srcList == nullptr || srcLenList == nullptr || dst == nullptr) return StatusNullPointer;
    if (listCount < 1) return StatusBadSize;
    return joinList(srcList, srcLenList, listCount, true, delim, dst);
}

Status nemsSplitC_8u_D2L_impl(const uint8_t* src, int32_t srcLen, uint8_t delim, uint8_t* const* dstList,
                              int32_t* dstLenList, int32_t* dstCount) {
    if (src == nullptr || dstList == nullptr || dstLenList == nullptr || dstCount == nullptr)
        return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    if (*dstCount < 1) return StatusBadSize;
    return splitAtByte(src, srcLen, delim, dstList, dstLenList, dstCount);
}

Status nemsInsert_8u_impl(const uint8_t* src, int32_t srcLen, const uint8_t* insertion,
                          int32_t insertionLen, uint8_t* dst, int32_t startIndex) {
    if (src == nullptr || insertion == nullptr || dst == nullptr) return StatusNullPointer;
    if (srcLen < 0 || insertionLen < 0 || startIndex < 0 || startIndex > srcLen) return StatusBadLength;
    // With dst equal to src the head is already in place.
    if (insertionLen == 0) {
        if (dst != src) append(src, srcLen, dst);
        return StatusOk;
    }
    if (dst != src) append(src, startIndex, dst);
    // The tail is moved, not copied, so that dst may equal src.
    move(src + startIndex, dst + startIndex + insertionLen, srcLen - startIndex);
    append(insertion, insertionLen, dst + startIndex);
    return StatusOk;
}

Status nemsInsert_8u_I_impl(const uint8_t* insertion, int32_t insertionLen, uint8_t* srcDst,
                            int32_t* srcDstLen, int32_t startIndex) {
    if (insertion == nullptr || srcDst == nullptr || srcDstLen == nullptr) return StatusNullPointer;
    const int32_t len = *srcDstLen;
    if (insertionLen < 0 || len < 0 || startIndex < 0 || startIndex > len) return StatusBadLength;
    // The grown length must still be representable in *srcDstLen.
    if (int64_t{len} + insertionLen > INT32_MAX) return StatusBadLength;
    if (insertionLen == 0) return StatusOk;
    move(srcDst + startIndex, srcDst + startIndex + insertionLen, len - startIndex);
    append(insertion, insertionLen, srcDst + startIndex);
    *srcDstLen = len + insertionLen;
    return StatusOk;
}

Status nemsRemove_8u_impl(const uint8_t* src, int32_t srcLen, uint8_t* dst, int32_t startIndex,
                          int32_t removeLen) {
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    if (removeLen < 0 || startIndex < 0 || int64_t{startIndex} + removeLen > srcLen) return StatusBadLength;
    const int32_t end = startIndex + removeLen;
    append(src + end, srcLen - end, append(src, startIndex, dst));
    return StatusOk;
}

Status nemsRemove_8u_I_impl(uint8_t* srcDst, int32_t* srcDstLen, int32_t startIndex, int32_t removeLen) {
    if (srcDst == nullptr || srcDstLen == nullptr) return StatusNullPointer;
    const int32_t len = *srcDstLen;
    if (removeLen < 0 || len < 0 || startIndex < 0 || int64_t{startIndex} + removeLen > len)
        return StatusBadLength;
    const int32_t end = startIndex + removeLen;
    if (removeLen > 0) move(srcDst + end, srcDst + startIndex, len - end);
    *srcDstLen = len - removeLen;
    return StatusOk;
}

Status nemsReplaceC_8u_impl(const uint8_t* src, uint8_t* dst, int32_t srcLen, uint8_t oldValue,
                            uint8_t newValue) {
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    if (srcLen < 0) return StatusBadLength;
    replaceByteSelect(src, dst, srcLen, oldValue, newValue);
    return StatusOk;
}

}  // namespace nemch
