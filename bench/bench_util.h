// Shared pieces of the benchmarks.
//
// Naming: every benchmark is registered as "<group>/<impl>/<size>", where
//  - group names what is measured, e.g. "nemsFind_8u needle=8";
//  - impl is "nemch" for this library, "glibc:<function>" for a glibc peer
//    (run.py measures those twice: as glibc picks them and in SSE2 mode), or
//    any other peer name ("std::string_view::find", "icu:u_strToUTF8", ...);
//  - size is the input size in bytes (the last path component).
// Each benchmark reports bytes per second with SetBytesProcessed, so run.py
// can print GB/s and the ratio nemch / peer per group and size.
#pragma once
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace benchutil {

// The sizes every table uses unless a family says otherwise.
inline constexpr size_t kSizes[] = {64, 1024, 16384, 262144, 16777216};

// Text of a haystack from the shared benchmark data (e.g.
// "opensubtitles/en-sampled.txt"), or generated English-like text when the
// data folder is absent. Cached; the same bytes on every call.
const std::string& haystack(const std::string& relativePath);

// `size` bytes of the haystack, repeated as needed to fill them.
std::string textOfSize(const std::string& relativePath, size_t size);

// Registers fn(state) as "<group>/<impl>/<size>". The body must call
// state.SetBytesProcessed itself (or use bytesPerIteration below).
void add(const std::string& group, const std::string& impl, size_t size,
         std::function<void(benchmark::State&)> fn);

// Convenience: sets bytes processed = iterations * bytesPerIteration.
inline void setBytes(benchmark::State& state, size_t bytesPerIteration) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytesPerIteration));
}

// The bytes and the int32_t length of a std::string, as the exports take them.
inline const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
inline int32_t length(const std::string& s) { return static_cast<int32_t>(s.size()); }

// Measures search() -> position over the haystack h, after checking once that
// it finds `want` (a benchmark of a wrong answer measures nothing).
template <class Search>
void runSearch(benchmark::State& state, const std::string& h, int64_t want, Search search) {
    if (static_cast<int64_t>(search()) != want) {
        state.SkipWithError("wrong position");
        return;
    }
    for (auto _ : state) {
        auto pos = search();
        benchmark::DoNotOptimize(pos);
    }
    setBytes(state, h.size());
}

}  // namespace benchutil
