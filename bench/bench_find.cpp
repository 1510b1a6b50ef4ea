// Single-byte and substring search against glibc (memchr, memrchr, strchr,
// memmem, strstr) and std::string_view, on English text with the only match
// at the far end of the haystack: the last bytes for forward searches, the
// first bytes for backward ones. The zero-terminated searches run on the same
// strings (std::string keeps a terminator after its bytes); the substring one
// is also set against the counted search, which it should nearly match.
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "bench_util.h"
#include "nemch.h"

namespace {

using benchutil::add;
using benchutil::bytes;
using benchutil::length;
using benchutil::runSearch;
using benchutil::setBytes;

const char kEnglish[] = "opensubtitles/en-sampled.txt";

// A byte that never occurs in the English haystack.
uint8_t absentByte() {
    // Candidates are tried in order and the first one missing from the whole text wins, so
    // repeated calls give the same byte. None of them is zero, which matters for the terminated
    // searches: a zero would match the terminator.
    const std::string& text = benchutil::haystack(kEnglish);
    for (int c : {int('#'), int('~'), int('|'), int('^'), int('@'), 0x01})
        if (text.find(static_cast<char>(c)) == std::string::npos) return static_cast<uint8_t>(c);
    return 0x01;
}

// The single-byte haystacks: English text with the absent byte at the end
// (forward) or at the start (backward).
std::string byteHaystack(size_t size, bool atEnd) {
    std::string h = benchutil::textOfSize(kEnglish, size);
    // The byte replaces one of the text's own bytes, so the length stays at size. The size must be
    // at least 1.
    h[atEnd ? size - 1 : 0] = static_cast<char>(absentByte());
    return h;
}

// A needle of len bytes of English text that occurs nowhere in the haystack
// text (nor across the seam where textOfSize repeats it): cut from a second
// English text, falling back to the haystack with its last byte changed.
std::string needleOf(size_t len) {
    // Needles are kept by length, so the search through both texts is done once and all
    // implementations get the same needle for that length.
    static std::map<size_t, std::string> cache;
    if (auto it = cache.find(len); it != cache.end()) return it->second;
    const std::string& text = benchutil::haystack(kEnglish);
    // The text's first len bytes are appended so that find also sees matches that begin near the
    // end and continue at the start, as they do where the text is repeated. With text "abcd" and
    // len 2, "abcdab" exposes "da".
    const std::string wrapped = text + text.substr(0, len);
    const std::string& other = benchutil::haystack("opensubtitles/en-medium.txt");
    std::string needle;
    // Windows of len bytes are tried from the start until one qualifies. If the second text is
    // shorter than len, the loop does not run and the fallback below applies.
    for (size_t i = 0; i + len <= other.size() && needle.empty(); ++i) {
        std::string_view w(other.data() + i, len);
        bool plain = true;
        // Rejects windows with bytes below 10, the line feed. That rules out zero, which would cut
        // the needle short for strstr and nemsFind_Z_8u. The cast is needed because a plain char
        // may be negative for bytes of 128 and up.
        for (char c : w) plain = plain && static_cast<unsigned char>(c) >= 10;
        if (plain && wrapped.find(w) == std::string::npos) needle = w;
    }
    if (needle.empty()) {
        // Text from the middle of the haystack keeps the needle's leading bytes realistic, while
        // the absent last byte prevents a match in the text itself.
        needle = text.substr(text.size() / 2, len);
        needle.back() = static_cast<char>(absentByte());
    }
    // emplace returns an iterator to the stored entry, and the caller receives a copy of its
    // string.
    return cache.emplace(len, needle).first->second;
}

// English text of size bytes that ends (forward) or starts (backward) with
// the needle, its only occurrence.
std::string substringHaystack(size_t size, const std::string& needle, bool atEnd) {
    // The body is shortened by the needle's length so that the total is exactly size: for 1024 and
    // a needle of 32, 992 bytes of text. The subtraction is unsigned, so size must not be below
    // the needle's length.
    const std::string body = benchutil::textOfSize(kEnglish, size - needle.size());
    return atEnd ? body + needle : needle + body;
}


void registerSingleByte() {
    for (size_t size : benchutil::kSizes) {
        add("nemsFindC_8u", "nemch", size, [size](benchmark::State& st) {
            const std::string h = byteHaystack(size, true);
            const uint8_t v = absentByte();
            // The third argument is the index at which byteHaystack placed the match: size - 1
            // here, 0 for the backward searches.
            runSearch(st, h, int64_t(size) - 1, [&] {
                int32_t index;
                nemsFindC_8u(bytes(h), length(h), v, &index);
                return index;
            });
        });
        add("nemsFindC_8u", "glibc:memchr", size, [size](benchmark::State& st) {
            const std::string h = byteHaystack(size, true);
            const int v = absentByte();
            runSearch(st, h, int64_t(size) - 1, [&] {
                const void* p = std::memchr(h.data(), v, h.size());
                // The pointer becomes an offset from the start of the haystack, and a null result
                // becomes -1.
                return p ? static_cast<const char*>(p) - h.data() : -1;
            });
        });
        add("nemsFindC_Z_8u", "nemch", size, [size](benchmark::State& st) {
            const std::string h = byteHaystack(size, true);
            const uint8_t v = absentByte();
            runSearch(st, h, int64_t(size) - 1, [&] {
                int32_t index;
                nemsFindC_Z_8u(bytes(h), v, &index);
                return index;
            });
        });
        add("nemsFindC_Z_8u", "glibc:strchr", size, [size](benchmark::State& st) {
            const std::string h = byteHaystack(size, true);
            const int v = absentByte();
            runSearch(st, h, int64_t(size) - 1, [&] {
                // The compiler knows strchr only reads memory, so with unchanging arguments it
                // could reuse one result for all iterations. The barrier makes it repeat the call.
                benchmark::DoNotOptimize(h.data());
                const char* p = std::strchr(h.c_str(), v);
                return p ? p - h.data() : -1;
            });
        });
        add("nemsFindRevC_8u", "nemch", size, [size](benchmark::State& st) {
            const std::string h = byteHaystack(size, false);
            const uint8_t v = absentByte();
            runSearch(st, h, 0, [&] {
                // The match sits at index 0, so a search from the end has to pass over every other
                // byte first.
                int32_t index;
                nemsFindRevC_8u(bytes(h), length(h), v, &index);
                return index;
            });
        });
        add("nemsFindRevC_8u", "glibc:memrchr", size, [size](benchmark::State& st) {
            const std::string h = byteHaystack(size, false);
            const int v = absentByte();
            runSearch(st, h, 0, [&] {
                const void* p = memrchr(h.data(), v, h.size());
                return p ? static_cast<const char*>(p) - h.data() : -1;
            });
        });
    }
}

void registerSubstring() {
    for (size_t needleLen : {2u, 8u, 32u, 100u}) {
        const std::string forward = "nemsFind_8u needle=" + std::to_string(needleLen);
        const std::string backward = "nemsFindRev_8u needle=" + std::to_string(needleLen);
        const std::string zero = "nemsFind_Z_8u needle=" + std::to_string(needleLen);
        for (size_t size : benchutil::kSizes) {
            // Leaves out haystacks shorter than two needles: a needle of 100 needs at least 200
            // bytes. This also keeps the subtractions of needleLen from wrapping around.
            if (size < 2 * needleLen) continue;
            // The match starts where the needle does, not at the last byte: for size 1024 and a
            // needle of 8 the index is 1016.
            const int64_t last = int64_t(size - needleLen);
            // Capturing by value copies just the numbers. Needle and haystack are built inside the
            // body, before the timed search, so registration loads no text.
            add(forward, "nemch", size, [=](benchmark::State& st) {
                const std::string n = needleOf(needleLen);
                const std::string h = substringHaystack(size, n, true);
                runSearch(st, h, last, [&] {
                    int32_t index;
                    nemsFind_8u(bytes(h), length(h), bytes(n), length(n), &index);
                    return index;
                });
            });
            add(forward, "glibc:memmem", size, [=](benchmark::State& st) {
                const std::string n = needleOf(needleLen);
                const std::string h = substringHaystack(size, n, true);
                runSearch(st, h, last, [&] {
                    const void* p = memmem(h.data(), h.size(), n.data(), n.size());
                    return p ? static_cast<const char*>(p) - h.data() : -1;
                });
            });
            add(forward, "std::string_view::find", size, [=](benchmark::State& st) {
                const std::string n = needleOf(needleLen);
                const std::string h = substringHaystack(size, n, true);
                // The views are made once, outside the timed part, and point into h and n, which
                // therefore have to stay in place until runSearch returns.
                const std::string_view hv(h), nv(n);
                runSearch(st, h, last, [&] {
                    const size_t p = hv.find(nv);
                    // npos is the largest size_t, so a miss is mapped to -1 explicitly, which
                    // gives both branches the signed type used for positions.
                    return p == std::string_view::npos ? int64_t(-1) : int64_t(p);
                });
            });
            add(zero, "nemch", size, [=](benchmark::State& st) {
                const std::string n = needleOf(needleLen);
                const std::string h = substringHaystack(size, n, true);
                runSearch(st, h, last, [&] {
                    int32_t index;
                    nemsFind_Z_8u(bytes(h), bytes(n), &index);
                    return index;
                });
            });
            // Running the counted search within this group, on the same strings, shows what
            // finding the end of the strings adds to the terminated one.
            add(zero, "nemch:nemsFind_8u", size, [=](benchmark::State& st) {
                const std::string n = needleOf(needleLen);
                const std::string h = substringHaystack(size, n, true);
                runSearch(st, h, last, [&] {
                    int32_t index;
                    nemsFind_8u(bytes(h), length(h), bytes(n), length(n), &index);
                    return index;
                });
            });
            add(zero, "glibc:strstr", size, [=](benchmark::State& st) {
                const std::string n = needleOf(needleLen);
                const std::string h = substringHaystack(size, n, true);
                runSearch(st, h, last, [&] {
                    benchmark::DoNotOptimize(h.data());
                    const char* p = std::strstr(h.c_str(), n.c_str());
                    return p ? p - h.data() : -1;
                });
            });
            add(backward, "nemch", size, [=](benchmark::State& st) {
                const std::string n = needleOf(needleLen);
                const std::string h = substringHaystack(size, n, false);
                runSearch(st, h, 0, [&] {
                    int32_t index;
                    nemsFindRev_8u(bytes(h), length(h), bytes(n), length(n), &index);
                    return index;
                });
            });
            // rfind is the only peer for the backward search, since glibc has no function that
            // finds the last occurrence of a substring.
            add(backward, "std::string_view::rfind", size, [=](benchmark::State& st) {
                const std::string n = needleOf(needleLen);
                const std::string h = substringHaystack(size, n, false);
                const std::string_view hv(h), nv(n);
                runSearch(st, h, 0, [&] {
                    const size_t p = hv.rfind(nv);
                    return p == std::string_view::npos ? int64_t(-1) : int64_t(p);
                });
            });
        }
    }
}

// The comma operator evaluates left to right, so the single-byte benchmarks are registered before
// the substring ones.
const bool registered = (registerSingleByte(), registerSubstring(), true);

}  // namespace
