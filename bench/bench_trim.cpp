// Trims against a std::string_view loop (find_first_not_of / find_last_not_of
// and a copy of the kept range) on inputs with long runs to trim: 3/8 of the
// input at each end, English text in the middle quarter.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench_util.h"
#include "nemch.h"

namespace {

using benchutil::add;
using benchutil::bytes;
using benchutil::length;
using benchutil::setBytes;

// Path below the haystacks folder; textOfSize falls back to generated text when it cannot be read.
const char kEnglish[] = "opensubtitles/en-sampled.txt";
constexpr size_t kSizes[] = {64, 1024, 16384, 1 << 20};

// Defined before registered at the end of the file, because registerAll reads both sets during
// static initialization, which runs in order of definition.
const std::string kBlanks = " \t\r\n";
const std::string kWideSet = " \t\r\n\v\f.,;:!?-_()[]{}";  // 20 bytes

// Runs of bytes cycled from `runs` around English text whose first and last
// bytes are not in `runs`.
std::string paddedText(size_t size, const std::string& runs) {
    // For size 64 this is 24 bytes at each end around a middle of 16.
    const size_t pad = size * 3 / 8;
    std::string middle = benchutil::textOfSize(kEnglish, size - 2 * pad);
    // Fixes the kept length exactly: a blank or full stop at either end of the English text would
    // be trimmed too, and the length check in run would fail. Needs a non-empty middle.
    middle.front() = middle.back() = 'x';
    std::string s;
    for (size_t i = 0; i < pad; ++i) s.push_back(runs[i % runs.size()]);
    s += middle;
    // Stepping by 7 gives the tail another order than the head yet still uses the whole set, since
    // 7 shares no factor with the set sizes 1, 4 and 20.
    for (size_t i = 0; i < pad; ++i) s.push_back(runs[(i * 7) % runs.size()]);
    return s;
}


enum class Ends { Start, End, Both };

// The peer: string_view scans for the kept range, then a copy.
int32_t viewTrim(std::string_view s, std::string_view set, Ends ends, uint8_t* dst) {
    // An end that is not trimmed keeps its value from here.
    size_t begin = 0, end = s.size();
    if (ends != Ends::End) {
        begin = s.find_first_not_of(set);
        // Nothing is kept, and npos must not reach the pointer arithmetic below.
        if (begin == std::string_view::npos) return 0;
    }
    if (ends != Ends::Start) {
        const size_t last = s.find_last_not_of(set);
        if (last == std::string_view::npos) return 0;
        // From an inclusive index to an exclusive end: with size 64 and both ends trimmed, begin
        // is 24, last is 39 and end is 40, so 16 bytes are copied.
        end = last + 1;
    }
    std::memcpy(dst, s.data() + begin, end - begin);
    return static_cast<int32_t>(end - begin);
}

int32_t viewTrimValue(std::string_view s, char value, uint8_t* dst) {
    const size_t begin = s.find_first_not_of(value);
    if (begin == std::string_view::npos) return 0;
    // Needs no npos check, because the first scan already found a byte to keep.
    const size_t end = s.find_last_not_of(value) + 1;
    std::memcpy(dst, s.data() + begin, end - begin);
    return static_cast<int32_t>(end - begin);
}

// Checks the length of one untimed call before measuring. The destination is as large as the
// source, enough even if nothing is trimmed.
template <class Trim>
void run(benchmark::State& state, const std::string& src, int32_t want, Trim trim) {
    std::vector<uint8_t> dst(src.size());
    if (trim(dst.data()) != want) {
        state.SkipWithError("wrong length");
        return;
    }
    for (auto _ : state) {
        const int32_t n = trim(dst.data());
        benchmark::DoNotOptimize(n);
        // Makes the bytes written to dst count as observed, so the copy cannot be dropped.
        benchmark::ClobberMemory();
    }
    // Counts the whole input, not just the kept bytes.
    setBytes(state, src.size());
}

using SetTrimFn = Status (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, uint8_t*, int32_t*);

void registerSetTrim(const std::string& name, SetTrimFn fn, Ends ends, const std::string& set) {
    const std::string group = name + " set=" + std::to_string(set.size());
    for (size_t size : kSizes) {
        const std::string src = paddedText(size, set);
        const size_t pad = size * 3 / 8;
        // For size 64, trimming both ends keeps 16 bytes and trimming one end keeps 40.
        const int32_t want = static_cast<int32_t>(ends == Ends::Both ? size - 2 * pad : size - pad);
        // Captures by value, since the benchmark runs after src and this call's arguments are
        // gone.
        add(group, "nemch", size, [=](benchmark::State& st) {
            run(st, src, want, [&](uint8_t* dst) {
                // The status is not looked at; a call that leaves n at -1 fails the length check
                // in run.
                int32_t n = -1;
                fn(bytes(src), length(src), bytes(set), length(set), dst, &n);
                return n;
            });
        });
        add(group, "std::string_view::find_first_not_of", size, [=](benchmark::State& st) {
            run(st, src, want, [&](uint8_t* dst) { return viewTrim(src, set, ends, dst); });
        });
    }
}

void registerAll() {
    for (size_t size : kSizes) {
        const std::string src = paddedText(size, " ");
        const int32_t want = static_cast<int32_t>(size - 2 * (size * 3 / 8));
        add("nemsTrimC_8u", "nemch", size, [=](benchmark::State& st) {
            run(st, src, want, [&](uint8_t* dst) {
                int32_t n = -1;
                nemsTrimC_8u(bytes(src), length(src), ' ', dst, &n);
                return n;
            });
        });
        add("nemsTrimC_8u", "std::string_view::find_first_not_of", size, [=](benchmark::State& st) {
            run(st, src, want, [&](uint8_t* dst) { return viewTrimValue(src, ' ', dst); });
        });
    }
    for (const std::string& set : {kBlanks, kWideSet}) {
        registerSetTrim("nemsTrimCAny_8u", nemsTrimCAny_8u, Ends::Both, set);
        registerSetTrim("nemsTrimStartCAny_8u", nemsTrimStartCAny_8u, Ends::Start, set);
        registerSetTrim("nemsTrimEndCAny_8u", nemsTrimEndCAny_8u, Ends::End, set);
    }
}

// Registers the benchmarks before main; the comma expression only supplies a value to initialize
// with.
const bool registered = (registerAll(), true);

}  // namespace
