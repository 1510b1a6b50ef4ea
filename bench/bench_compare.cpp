// Comparison, equality and case-insensitive comparison against glibc's
// memcmp and strncasecmp, on two separate copies of English text: equal, or
// differing only in the last byte; for the case-insensitive group, copies
// whose letters differ in case at random (the text has no zero byte, so
// strncasecmp sees all of it).
#include <strings.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "bench_util.h"
#include "nemch.h"
#include "strings/compare.h"

namespace {

using benchutil::add;
using benchutil::bytes;
using benchutil::setBytes;

const size_t kSizes[] = {64, 1024, 16384, 1 << 20};
const char kEnglish[] = "opensubtitles/en-sampled.txt";


// The pair of strings the bodies compare; kept alive by the lambdas.
struct Pair {
    std::string a, b;
};

// Builds a from the text and derives b from it, so the two differ only where a flag asks for it.
// The size must not be zero when lastDiffers is set, because back() needs a byte.
Pair makePair(size_t size, bool lastDiffers, bool flipCase) {
    Pair p{benchutil::textOfSize(kEnglish, size), {}};
    // This runs before b is copied, so both strings lose their zero bytes; at a zero in both,
    // strncasecmp would stop early.
    for (char& c : p.a)
        if (c == '\0') c = ' ';
    p.b = p.a;
    // The fixed seed makes the same letters flip in every run of the program.
    std::mt19937 rng(1);
    // Setting bit 0x20 folds case for the test: 'Q' (0x51) becomes 'q' (0x71) and counts as a
    // letter, while '[' (0x5B) becomes 0x7B, past 'z', and is left alone. A number is drawn only
    // for letters, and an odd one flips the case.
    if (flipCase)
        for (char& c : p.b)
            if (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && (rng() & 1)) c ^= 0x20;
    // A change in the last byte forces a comparison to go through all the bytes before it: with 64
    // bytes, the first 63 match.
    if (lastDiffers) p.b.back() = static_cast<char>(p.b.back() + 1);
    return p;
}

template <class Fn>
void run(benchmark::State& state, size_t size, Fn fn) {
    // The result of each call is handed to DoNotOptimize, so the compiler cannot drop a comparison
    // whose answer nobody uses.
    for (auto _ : state) {
        int32_t r = fn();
        benchmark::DoNotOptimize(r);
    }
    setBytes(state, size);
}

void registerAll() {
    for (size_t size : kSizes) {
        const int32_t n = static_cast<int32_t>(size);
        for (bool lastDiffers : {false, true}) {
            const std::string shape = lastDiffers ? " diff=end" : " equal";
            // The four bodies below share this pair, so both implementations read the same two
            // buffers.
            const auto pair = std::make_shared<Pair>(makePair(size, lastDiffers, false));
            add("nemsCompare_8u" + shape, "nemch", size, [pair, n, size](benchmark::State& s) {
                run(s, size, [&] {
                    int32_t r;
                    nemch::nemsCompare_8u_impl(bytes(pair->a), bytes(pair->b), n, &r);
                    return r;
                });
            });
            add("nemsCompare_8u" + shape, "glibc:memcmp", size, [pair, size](benchmark::State& s) {
                run(s, size, [&] { return std::memcmp(pair->a.data(), pair->b.data(), size); });
            });
            add("nemsEqual_8u" + shape, "nemch", size, [pair, n, size](benchmark::State& s) {
                run(s, size, [&] {
                    int32_t r;
                    nemch::nemsEqual_8u_impl(bytes(pair->a), bytes(pair->b), n, &r);
                    return r;
                });
            });
            add("nemsEqual_8u" + shape, "glibc:memcmp", size, [pair, size](benchmark::State& s) {
                run(s, size, [&] {
                    // memcmp returns zero for a match, so the test turns it into 1 for equal and 0
                    // for different.
                    return static_cast<int32_t>(std::memcmp(pair->a.data(), pair->b.data(), size) == 0);
                });
            });
        }
        // Only case differs here, so the strings are equal once case is ignored and the search for
        // a difference runs to the end.
        const auto folded = std::make_shared<Pair>(makePair(size, false, true));
        const std::string group = "nemsCompareIgnoreCaseLatin_8u case-differing";
        add(group, "nemch", size, [folded, n, size](benchmark::State& s) {
            run(s, size, [&] {
                int32_t r;
                nemch::nemsCompareIgnoreCaseLatin_8u_impl(bytes(folded->a), bytes(folded->b), n, &r);
                return r;
            });
        });
        add(group, "glibc:strncasecmp", size, [folded, size](benchmark::State& s) {
            run(s, size, [&] { return strncasecmp(folded->a.data(), folded->b.data(), size); });
        });
    }
}

// Registration happens during static initialization, and the pairs are built at that point too,
// not when a benchmark runs.
const bool registered = (registerAll(), true);

}  // namespace
