// UTF-8 / UTF-16 conversion against ICU (u_strFromUTF8, u_strToUTF8) and
// glibc's iconv, on English, Russian and Chinese subtitles cut at a character
// boundary. Throughput counts the UTF-8 bytes in both directions.
#include <iconv.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "nemch.h"
#include "strings/utf.h"

#if defined(NEMCH_BENCH_HAVE_ICU)
#include <unicode/ustring.h>
#endif

namespace {

using benchutil::add;
using benchutil::setBytes;

const size_t kSizes[] = {64, 1024, 16384, 1 << 20};

// About size bytes of the text, ending after a whole character.
std::string textCut(const std::string& path, size_t size) {
    // A cut can fall inside a character. Trailing continuation bytes go first, then the lead byte
    // they belonged to. A multi-byte character that was complete is dropped as well, so the result
    // is up to 4 bytes shorter than size, while a final ASCII byte stays.
    std::string t = benchutil::textOfSize(path, size);
    while (!t.empty() && (static_cast<uint8_t>(t.back()) & 0xC0) == 0x80) t.pop_back();
    // Catches a lead byte left without its continuation bytes: E4 B8 loses B8 in the loop and E4
    // here.
    if (!t.empty() && static_cast<uint8_t>(t.back()) >= 0xC0) t.pop_back();
    return t;
}

// One text in three forms, so that both directions and both byte orders work on the same
// characters.
struct Sample {
    std::string utf8;
    std::vector<uint16_t> utf16;     // little-endian
    std::vector<uint16_t> utf16Big;  // big-endian
};

std::shared_ptr<Sample> makeSample(const std::string& path, size_t size) {
    auto s = std::make_shared<Sample>();
    s->utf8 = textCut(path, size);
    for (int big = 0; big < 2; ++big) {
        std::vector<uint16_t>& out = big ? s->utf16Big : s->utf16;
        // One unit per UTF-8 byte is always enough: sequences of 1, 2 or 3 bytes become one unit
        // and 4 bytes become two.
        out.resize(s->utf8.size());
        // Both lengths are passed by address; dstLen goes in as the capacity and comes back as the
        // units written.
        int32_t srcLen = static_cast<int32_t>(s->utf8.size()), dstLen = static_cast<int32_t>(out.size());
        nemch::nemsConvertUTF_8u16u_impl(reinterpret_cast<const uint8_t*>(s->utf8.data()), &srcLen,
                                         out.data(), &dstLen, big);
        // Cuts the vector to the units written, so its size() can serve as the input length of the
        // reverse direction.
        out.resize(dstLen);
    }
    return s;
}

// iconv from one encoding to another over the whole input on every
// iteration.
void runIconv(benchmark::State& state, const char* to, const char* from, const void* in,
              size_t inBytes, size_t outBytes, size_t counted) {
    // Opened once, outside the timed loop, so the cost of setting up the converter is not
    // measured.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    std::vector<char> out(outBytes + 16);
    for (auto _ : state) {
        // iconv advances both pointers and lowers both counts, so each iteration has to start from
        // fresh copies. The cast only satisfies its non-const parameter; the input is not written.
        char* ip = const_cast<char*>(static_cast<const char*>(in));
        char* op = out.data();
        size_t il = inBytes, ol = out.size();
        // Puts the descriptor back in its initial state, so that no iteration depends on the one
        // before.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        size_t r = iconv(cd, &ip, &il, &op, &ol);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    // Takes the UTF-8 byte count from the caller rather than inBytes, which is the UTF-16 size in
    // one direction.
    setBytes(state, counted);
}

void registerText(const std::string& lang, const std::string& path) {
    for (size_t size : kSizes) {
        // The lambdas below copy this pointer, which keeps the sample alive until the benchmarks
        // run and lets them share one copy of the text.
        const auto s = makeSample(path, size);
        // The real length after the cut. Buffers and throughput use it, while size only goes into
        // the name.
        const size_t n8 = s->utf8.size();
        for (int big = 0; big < 2; ++big) {
            const std::string order = big ? " order=be" : "";
            const std::string to16 = "nemsConvertUTF_8u16u text=" + lang + order;
            const std::string to8 = "nemsConvertUTF_16u8u text=" + lang + order;
            add(to16, "nemch", size, [s, n8, big](benchmark::State& state) {
                std::vector<uint16_t> out(n8);
                for (auto _ : state) {
                    // Set again on every iteration, because the call overwrites both lengths.
                    int32_t srcLen = static_cast<int32_t>(n8), dstLen = static_cast<int32_t>(out.size());
                    nemch::nemsConvertUTF_8u16u_impl(reinterpret_cast<const uint8_t*>(s->utf8.data()),
                                                     &srcLen, out.data(), &dstLen, big);
                    benchmark::DoNotOptimize(dstLen);
                    benchmark::ClobberMemory();
                }
                setBytes(state, n8);
            });
            add(to8, "nemch", size, [s, n8, big](benchmark::State& state) {
                const std::vector<uint16_t>& in = big ? s->utf16Big : s->utf16;
                // Exactly enough, since the UTF-16 input was itself converted from n8 bytes of
                // UTF-8.
                std::vector<uint8_t> out(n8);
                for (auto _ : state) {
                    int32_t srcLen = static_cast<int32_t>(in.size()), dstLen = static_cast<int32_t>(n8);
                    nemch::nemsConvertUTF_16u8u_impl(in.data(), &srcLen, out.data(), &dstLen, big);
                    benchmark::DoNotOptimize(dstLen);
                    benchmark::ClobberMemory();
                }
                setBytes(state, n8);
            });
            // Naming the byte order keeps iconv from writing a byte order mark. The pointer refers
            // to a string literal, so the lambdas can capture it as it is.
            const char* utf16Name = big ? "UTF-16BE" : "UTF-16LE";
            add(to16, std::string("iconv:UTF-8->") + utf16Name, size,
                [s, n8, utf16Name](benchmark::State& state) {
                    // The output bound is in bytes: at most n8 units of 2 bytes each.
                    runIconv(state, utf16Name, "UTF-8", s->utf8.data(), n8, 2 * n8, n8);
                });
            add(to8, std::string("iconv:") + utf16Name + "->UTF-8", size,
                [s, n8, big, utf16Name](benchmark::State& state) {
                    const std::vector<uint16_t>& in = big ? s->utf16Big : s->utf16;
                    // iconv counts bytes, hence twice the number of units.
                    runIconv(state, "UTF-8", utf16Name, in.data(), 2 * in.size(), n8, n8);
                });
#if defined(NEMCH_BENCH_HAVE_ICU)
            // Skips the rest of the loop body, so registrations for both byte orders must stay
            // above it.
            if (big) continue;  // ICU converts host-order UTF-16 only
            add(to16, "icu:u_strFromUTF8", size, [s, n8](benchmark::State& state) {
                std::vector<UChar> out(n8);
                for (auto _ : state) {
                    // Reset each time, because ICU functions return at once when the code passed
                    // in already holds a failure.
                    UErrorCode err = U_ZERO_ERROR;
                    int32_t written = 0;
                    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &written, s->utf8.data(),
                                  static_cast<int32_t>(n8), &err);
                    benchmark::DoNotOptimize(written);
                    benchmark::ClobberMemory();
                }
                setBytes(state, n8);
            });
            add(to8, "icu:u_strToUTF8", size, [s, n8](benchmark::State& state) {
                // Leaves no room for a terminating zero; ICU reports that as a warning and still
                // converts the whole text.
                std::vector<char> out(n8);
                for (auto _ : state) {
                    UErrorCode err = U_ZERO_ERROR;
                    int32_t written = 0;
                    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written,
                                reinterpret_cast<const UChar*>(s->utf16.data()),
                                static_cast<int32_t>(s->utf16.size()), &err);
                    benchmark::DoNotOptimize(written);
                    benchmark::ClobberMemory();
                }
                setBytes(state, n8);
            });
#endif
        }
    }
}

// Covers mostly 1-byte, 2-byte and 3-byte UTF-8 sequences. If the data files cannot be read, all
// three names measure the same generated text.
void registerAll() {
    registerText("en", "opensubtitles/en-sampled.txt");
    registerText("ru", "opensubtitles/ru-sampled.txt");
    registerText("zh", "opensubtitles/zh-sampled.txt");
}

// Runs the registration during static initialization, before main.
const bool registered = (registerAll(), true);

}  // namespace
