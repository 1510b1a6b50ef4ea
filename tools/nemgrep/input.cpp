/*
 * Loads one whole input into memory and exposes it as a pointer and a size. Both variants of
 * open() read standard input through readAll() into buffer_; on Windows named files take the same
 * path, while elsewhere a regular file with a size is mapped and buffered reading is the fallback.
 * data_ points either into buffer_ or at the mapping, so the bytes last only as long as the Input.
 */
#include "input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "nemch.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace nemgrep {
namespace {

constexpr size_t kBlock = size_t{1} << 20;

// Reads the stream to its end in blocks of a mebibyte.
bool readAll(std::FILE* f, std::vector<uint8_t>* out, std::string* error) {
    size_t used = 0;
    for (;;) {
        // Keeps at least one block free for each read. The first pass makes room for 4 MiB; once
        // 3.5 MiB are used, only half a block is left and the buffer grows to 7.5 MiB.
        if (out->size() - used < kBlock) out->resize(used + 4 * kBlock);
        const size_t n = std::fread(out->data() + used, 1, out->size() - used, f);
        used += n;
        // A short read is not taken as the end, since a pipe may deliver less than asked; only
        // zero bytes end the loop, and ferror() then tells failure from end of input.
        if (n == 0) break;
    }
    if (std::ferror(f)) {
        *error = std::strerror(errno);
        return false;
    }
    out->resize(used);
    return true;
}

}  // namespace

#if defined(_WIN32)

std::wstring widen(const std::string& utf8) {
    // A UTF-8 byte never gives more than one UTF-16 unit.
    std::vector<uint16_t> units(utf8.size() + 1);
    int32_t srcLen = static_cast<int32_t>(utf8.size());
    // Goes in as the capacity and is used afterwards as the number of units written. The extra
    // unit keeps the array non-empty for an empty name.
    int32_t dstLen = static_cast<int32_t>(units.size());
    nemsConvertUTF_8u16u(reinterpret_cast<const uint8_t*>(utf8.data()), &srcLen, units.data(),
                         &dstLen, 0);
    return std::wstring(units.begin(), units.begin() + dstLen);
}

std::string narrow(const wchar_t* utf16) {
    const size_t len = std::wcslen(utf16);
    std::vector<uint16_t> units(utf16, utf16 + len);
    // One unit gives at most three bytes (a surrogate pair, two units, four).
    std::string out(3 * len + 1, '\0');
    int32_t srcLen = static_cast<int32_t>(len);
    int32_t dstLen = static_cast<int32_t>(out.size());
    nemsConvertUTF_16u8u(units.data(), &srcLen, reinterpret_cast<uint8_t*>(out.data()), &dstLen, 0);
    out.resize(static_cast<size_t>(dstLen));
    return out;
}

Input::~Input() = default;

bool Input::open(const std::string& name, std::string* error) {
    if (name == "-") {
        // In text mode the runtime would turn CR LF into LF and take Ctrl-Z as the end of input.
        _setmode(_fileno(stdin), _O_BINARY);
        if (!readAll(stdin, &buffer_, error)) return false;
    } else {
        std::FILE* f = _wfopen(widen(name).c_str(), L"rb");
        if (f == nullptr) {
            *error = std::strerror(errno);
            return false;
        }
        const bool ok = readAll(f, &buffer_, error);
        std::fclose(f);
        if (!ok) return false;
    }
    data_ = buffer_.data();
    size_ = buffer_.size();
    return true;
}

#else

// size_ doubles as the length to unmap, so it must not change while a mapping is held.
Input::~Input() {
    if (mapped_ != nullptr) munmap(mapped_, size_);
}

bool Input::open(const std::string& name, std::string* error) {
    if (name == "-") {
        if (!readAll(stdin, &buffer_, error)) return false;
        data_ = buffer_.data();
        size_ = buffer_.size();
        return true;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Here and below the error text is copied before the descriptor is closed, because close() may
    // change errno.
    if (fstat(fd, &st) != 0) {
        *error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    // A directory can be opened for reading, so it has to be turned away explicitly.
    if (S_ISDIR(st.st_mode)) {
        *error = std::strerror(EISDIR);
        ::close(fd);
        return false;
    }
    // Files that report no size (those of /proc, for one) are read like pipes.
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        // A mapping of length zero would fail, hence the size test. The mapping outlives the
        // descriptor, which can be closed at once; if mapping fails, control falls through to
        // plain reading.
        void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            madvise(p, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
            ::close(fd);
            mapped_ = p;
            data_ = static_cast<const uint8_t*>(p);
            size_ = static_cast<size_t>(st.st_size);
            return true;
        }
    }
    // On success the stream owns the descriptor and fclose() closes both; only when fdopen() fails
    // must it be closed separately.
    std::FILE* f = fdopen(fd, "rb");
    if (f == nullptr) {
        *error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    const bool ok = readAll(f, &buffer_, error);
    std::fclose(f);
    if (!ok) return false;
    data_ = buffer_.data();
    size_ = buffer_.size();
    return true;
}

#endif

}  // namespace nemgrep
