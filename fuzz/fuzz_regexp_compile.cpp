// Pattern compiler fuzzer. Input: an options string, a zero byte, then the
// pattern (up to its first zero byte); without a zero byte the whole input is
// the pattern. The pattern and the state block each end flush against an
// inaccessible page, so a read past the terminating zero or a write past the
// reported size faults. Only the statuses of the status table may come back,
// and a compiled state must be well formed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "nemch.h"
#include "regexp/state.h"
#include "state_check.h"

namespace {

// `size` bytes ending right before an inaccessible page.
class GuardedRegion {
public:
    explicit GuardedRegion(size_t size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mapped_ = (size + page - 1) / page * page + page;
        void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) abort();
        base_ = static_cast<uint8_t*>(base);
        if (mprotect(base_ + mapped_ - page, page, PROT_NONE) != 0) abort();
        data_ = base_ + mapped_ - page - size;
    }
    ~GuardedRegion() { munmap(base_, mapped_); }
    uint8_t* data() const { return data_; }

private:
    uint8_t* base_;
    size_t mapped_;
    uint8_t* data_;
};

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const uint8_t* patternStart = data;
    size_t optionsLength = 0;
    if (zero != nullptr) {
        optionsLength = static_cast<size_t>(zero - data);
        patternStart = zero + 1;
    }
    size_t patternLength = size - static_cast<size_t>(patternStart - data);
    if (const void* z = std::memchr(patternStart, 0, patternLength))
        patternLength = static_cast<size_t>(static_cast<const uint8_t*>(z) - patternStart);

    GuardedRegion pattern(patternLength + 1);
    std::memcpy(pattern.data(), patternStart, patternLength);
    pattern.data()[patternLength] = 0;
    GuardedRegion options(optionsLength + 1);
    std::memcpy(options.data(), data, optionsLength);
    options.data()[optionsLength] = 0;
    const char* optionText = zero != nullptr ? reinterpret_cast<const char*>(options.data()) : nullptr;

    int32_t stateSize = 0;
    check(nemsRegExpGetSize(pattern.data(), &stateSize) == StatusOk);
    check(stateSize == 48056 + 24 * static_cast<int32_t>(patternLength));
    GuardedRegion block(static_cast<size_t>(stateSize));
    auto* state = reinterpret_cast<RegExpState*>(block.data());
    int32_t offset = -1;
    const Status st = nemsRegExpInit(pattern.data(), optionText, state, &offset);
    switch (st) {
    case StatusOk:
        check(offset == -1);
        check(testsupport::checkCompiledState(state, stateSize, reinterpret_cast<const char*>(pattern.data())) == nullptr);
        break;
    case StatusRegExpBadOption:
        check(offset == 0);
        break;
    case StatusRegExpBadEscape: case StatusRegExpBadClass: case StatusRegExpBadReference:
    case StatusRegExpBadSyntax: case StatusRegExpBadQuantifier:
        check(offset >= 0 && offset <= static_cast<int32_t>(patternLength));
        check(state->header.nodeCount != -1);  // the node budget held
        break;
    default:
        check(false);
    }
    return 0;
}
