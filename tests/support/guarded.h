// Buffers placed flush against an inaccessible page, so that a read or write
// one byte outside them faults at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Page size of the machine.
size_t pageSize();

}  // namespace testsupport
