// Block copy and move against glibc's memcpy and memmove.
#include <cstring>
#include <vector>

#include "bench_util.h"
#include "frame/copy.h"

namespace {

using benchutil::add;
using benchutil::setBytes;

// Page-aligned storage, so that the distance between source and destination
// modulo 4096 is the same for every size and every run.
class PageAligned {
public:
    // The extra 4096 bytes leave room to move the start up to a page boundary and still have n
    // bytes after it. Filling with 'x' also writes to the whole buffer before any timing begins.
    explicit PageAligned(size_t n) : storage_(n + 4096, 'x') {
        const auto raw = reinterpret_cast<uintptr_t>(storage_.data());
        // With raw % 4096 equal to 16, the start moves up by 4080. When raw is already aligned the
        // inner result is 4096, and the outer modulo turns it into 0.
        data_ = storage_.data() + (4096 - raw % 4096) % 4096;
    }
    uint8_t* data() { return data_; }

private:
    std::vector<uint8_t> storage_;
    uint8_t* data_;
};

void copyBench(benchmark::State& state, size_t n, bool ours) {
    PageAligned src(n), dst(n);
    for (auto _ : state) {
        if (ours) {
            // copyBytes takes the source first, the reverse of memcpy's order.
            nemch::copyBytes(src.data(), dst.data(), static_cast<int32_t>(n));
        } else {
            std::memcpy(dst.data(), src.data(), n);
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, n);
}

// delta is the destination's offset from the source; 0 means a separate
// destination buffer.
void moveBench(benchmark::State& state, size_t n, ptrdiff_t delta, bool ours) {
    // The buffer is longer by the size of the offset. For delta -1, src is buf + 1 and dst is buf;
    // for delta 1, src is buf and dst is buf + 1, so both ranges stay inside n + 1 bytes.
    const size_t shift = static_cast<size_t>(delta < 0 ? -delta : delta);
    PageAligned buf(n + shift), other(delta == 0 ? n : 0);
    uint8_t* src = buf.data() + (delta < 0 ? shift : 0);
    uint8_t* dst = delta == 0 ? other.data() : src + delta;
    for (auto _ : state) {
        if (ours) {
            nemch::moveBytes(src, dst, static_cast<int32_t>(n));
        } else {
            std::memmove(dst, src, n);
        }
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    setBytes(state, n);
}

void registerAll() {
    for (size_t n : benchutil::kSizes) {
        add("copyBytes", "nemch", n, [n](benchmark::State& s) { copyBench(s, n, true); });
        add("copyBytes", "glibc:memcpy", n, [n](benchmark::State& s) { copyBench(s, n, false); });
        const struct {
            const char* group;
            ptrdiff_t delta;
        } moves[] = {{"moveBytes disjoint", 0}, {"moveBytes dst=src+1", 1}, {"moveBytes dst=src-1", -1}};
        for (const auto& m : moves) {
            // Copied to a local so that the lambdas hold the value itself and do not refer to the
            // moves array, which is gone once the loop body ends.
            const ptrdiff_t delta = m.delta;
            add(m.group, "nemch", n, [n, delta](benchmark::State& s) { moveBench(s, n, delta, true); });
            add(m.group, "glibc:memmove", n, [n, delta](benchmark::State& s) { moveBench(s, n, delta, false); });
        }
    }
}

const bool registered = (registerAll(), true);

}  // namespace
