// Buffers placed flush against an inaccessible page, so that a read or write
// one byte outside them faults at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace testsupport {

enum class Flush { Before, After };

// A region of `size` usable bytes whose first byte follows an inaccessible
// page (Flush::Before) or whose last byte precedes one (Flush::After).
class GuardedBuffer {
public:
    GuardedBuffer(size_t size, Flush flush);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    void* base_ = nullptr;
    size_t mapped_ = 0;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Copies `len` bytes into a fresh guarded buffer and keeps them there.
class GuardedCopy {
public:
    GuardedCopy(const void* bytes, size_t len, Flush flush) : buf_(len, flush) {
        if (len) std::memcpy(buf_.data(), bytes, len);
    }
    const uint8_t* data() const { return buf_.data(); }
    uint8_t* mutableData() const { return buf_.data(); }
    size_t size() const { return buf_.size(); }

private:
    GuardedBuffer buf_;
};

// Places copies of byte strings at a chosen alignment modulo 16, as close to
// an inaccessible page as that alignment allows: right after one
// (Flush::Before) or right before one (Flush::After). Up to 64 bytes around
// the copy hold a fill byte, so a stray read that does not fault still shows
// up in the result. Each call reuses the same two regions.
class Placer {
public:
    explicit Placer(size_t capacity)
        : capacity_(capacity + 32), before_(capacity_, Flush::Before), after_(capacity_, Flush::After) {}

    uint8_t* place(const uint8_t* src, size_t len, size_t align, Flush side, uint8_t fill) {
        GuardedBuffer& buf = side == Flush::Before ? before_ : after_;
        const size_t offset =
            side == Flush::Before ? align : capacity_ - (32 - (len + align) % 16) % 16 - len;
        const size_t from = offset > 64 ? offset - 64 : 0;
        const size_t to = offset + len + 64 < capacity_ ? offset + len + 64 : capacity_;
        std::memset(buf.data() + from, fill, to - from);
        if (len) std::memcpy(buf.data() + offset, src, len);
        return buf.data() + offset;
    }

private:
    size_t capacity_;
    GuardedBuffer before_;
    GuardedBuffer after_;
};

// Calls check(len, align, side) for every length 0..300 at every alignment
// modulo 16 against either guard page, then for a few large lengths at a few
// alignments: the sweep the randomized comparisons share.
template <class Check>
void forEachPlacement(Check check) {
    for (int32_t len = 0; len <= 300; ++len)
        for (size_t align = 0; align < 16; ++align)
            for (Flush side : {Flush::Before, Flush::After}) check(len, align, side);
    for (int32_t len : {4096, 65536 + 7, (1 << 20) - 3})
        for (size_t align : {size_t{0}, size_t{3}, size_t{13}})
            for (int i = 0; i < 4; ++i) check(len, align, i % 2 ? Flush::Before : Flush::After);
}

// Page size of the machine.
size_t pageSize();

}  // namespace testsupport
