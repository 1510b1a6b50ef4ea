// ASCII case mapping against a plain byte loop, on English text, out of place
// and in place.
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "bench_util.h"
#include "nemch.h"
#include "strings/casemap.h"

namespace {

using benchutil::add;
using benchutil::setBytes;

const size_t kSizes[] = {64, 1024, 16384, 1 << 20};
const char kEnglish[] = "opensubtitles/en-sampled.txt";

// The peer: one byte at a time, as a caller would write it. Kept out of line
// so that each call maps the whole buffer.
__attribute__((noinline)) void plainLowercase(const uint8_t* src, uint8_t* dst, int32_t len) {
    for (int32_t i = 0; i < len; ++i) {
        const uint8_t c = src[i];
        // 'A' is 65 and 'a' is 97, so adding 32 turns 'Q' (81) into 'q' (113). Bytes above 'Z',
        // including those of 128 and up, fail the range test and are stored unchanged.
        dst[i] = (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c;
    }
}
__attribute__((noinline)) void plainUppercase(const uint8_t* src, uint8_t* dst, int32_t len) {
    for (int32_t i = 0; i < len; ++i) {
        const uint8_t c = src[i];
        dst[i] = (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
    }
}

using MapFn = void (*)(const uint8_t*, uint8_t*, int32_t);

void addMapping(const std::string& group, size_t size, MapFn ours, MapFn peer, bool inPlace) {
    // One text serves both bodies; the shared_ptr keeps it alive after this function has returned.
    const auto text = std::make_shared<std::string>(benchutil::textOfSize(kEnglish, size));
    for (const auto& [impl, fn] : {std::pair<const char*, MapFn>{"nemch", ours}, {"byte loop", peer}}) {
        // The init-capture fn = fn is there because C++17 does not let a lambda capture a
        // structured binding by its plain name.
        add(group, impl, size, [text, size, fn = fn, inPlace](benchmark::State& state) {
            // Every run starts from a fresh copy made outside the timed loop. In place, the first
            // iteration already maps it, so later iterations read text with no letters left to
            // change.
            std::string out = *text;
            const auto* src = reinterpret_cast<const uint8_t*>(inPlace ? out.data() : text->data());
            auto* dst = reinterpret_cast<uint8_t*>(out.data());
            for (auto _ : state) {
                fn(src, dst, static_cast<int32_t>(size));
                benchmark::ClobberMemory();
            }
            setBytes(state, size);
        });
    }
}

void lowercase(const uint8_t* s, uint8_t* d, int32_t n) { nemch::nemsLowercaseLatin_8u_impl(s, d, n); }
void uppercase(const uint8_t* s, uint8_t* d, int32_t n) { nemch::nemsUppercaseLatin_8u_impl(s, d, n); }
// The unused source parameter only makes the signature fit MapFn; addMapping passes the same
// buffer for both pointers when inPlace is true.
void lowercaseInPlace(const uint8_t*, uint8_t* d, int32_t n) { nemch::nemsLowercaseLatin_8u_I_impl(d, n); }
void uppercaseInPlace(const uint8_t*, uint8_t* d, int32_t n) { nemch::nemsUppercaseLatin_8u_I_impl(d, n); }

void registerAll() {
    for (size_t size : kSizes) {
        addMapping("nemsLowercaseLatin_8u", size, lowercase, plainLowercase, false);
        addMapping("nemsUppercaseLatin_8u", size, uppercase, plainUppercase, false);
        addMapping("nemsLowercaseLatin_8u_I", size, lowercaseInPlace, plainLowercase, true);
        addMapping("nemsUppercaseLatin_8u_I", size, uppercaseInPlace, plainUppercase, true);
    }
}

// The initializer runs during static initialization, so the text is fetched and the benchmarks are
// registered before main starts. The comma operator drops the void result and yields true.
const bool registered = (registerAll(), true);

}  // namespace
