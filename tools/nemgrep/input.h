// The whole contents of one input, read once: a regular file is mapped where
// the system allows it, anything else (standard input, pipes, devices) is read
// in large blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nemgrep {

class Input {
public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input();

    // name is UTF-8; "-" is standard input. On failure returns false with the
    // system's reason in *error.
    bool open(const std::string& name, std::string* error);

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    void* mapped_ = nullptr;  // the mapping to release, if the file was mapped
    std::vector<uint8_t> buffer_;
};

#if defined(_WIN32)
// UTF-8 and UTF-16 texts for the Windows interfaces, converted by the library.
std::wstring widen(const std::string& utf8);
std::string narrow(const wchar_t* utf16);
#endif

}  // namespace nemgrep
