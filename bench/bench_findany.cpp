// Byte-set search against glibc (strcspn, strpbrk) and std::string_view
// (find_first_of, find_last_of) on English text. The sets are made of bytes
// absent from the text, and the only member sits at the far end of the
// haystack: its last byte for forward searches, its first for backward ones.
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
using benchutil::runSearch;
using benchutil::setBytes;

const char kEnglish[] = "opensubtitles/en-sampled.txt";
constexpr size_t kSizes[] = {64, 1024, 16384, 1 << 20};
constexpr size_t kSetSizes[] = {4, 16, 64, 200};

// A set of n nonzero bytes that never occur in the English text (repeated
// when there are fewer such values than n): a zero-terminated string too.
std::string absentSet(size_t n) {
    const std::string& text = benchutil::haystack(kEnglish);
    bool present[256] = {};
    // Going through unsigned char keeps the index between 0 and 255; a plain char could be
    // negative.
    for (unsigned char c : text) present[c] = true;
    std::string absent;
    // Counts down to 1, not 0, so the set never holds a zero that would end it early as a C
    // string. The highest absent values come first.
    for (int c = 255; c >= 1; --c)
        if (!present[c]) absent.push_back(static_cast<char>(c));
    if (absent.empty()) absent.push_back('\x01');
    // The absent bytes are used in turn until n is reached: with three of them and n = 4, the set
    // takes numbers 0, 1, 2 and 0 again. Large sets can therefore contain duplicates.
    std::string set;
    while (set.size() < n) set.push_back(absent[set.size() % absent.size()]);
    return set;
}

std::string haystackWithMember(size_t size, char member, bool atEnd) {
    // One byte of the text is overwritten, so the length stays at size, which must not be zero.
    std::string h = benchutil::textOfSize(kEnglish, size);
    h[atEnd ? size - 1 : 0] = member;
    return h;
}


void registerAll() {
    for (size_t setSize : kSetSizes) {
        // Built at registration and shared by all sizes of this set, so the implementations search
        // for the same bytes in the same order.
        const std::string set = absentSet(setSize);
        const std::string qualifier = " set=" + std::to_string(setSize);
        for (size_t size : kSizes) {
            // The member planted is the last one in the set, so code that tests the set's bytes in
            // order gets to it after the others, unless it is repeated earlier.
            const std::string fwd = haystackWithMember(size, set.back(), true);
            const std::string bwd = haystackWithMember(size, set.back(), false);
            const int64_t last = static_cast<int64_t>(size) - 1;
            const std::string fgroup = "nemsFindCAny_8u" + qualifier;
            const std::string bgroup = "nemsFindRevCAny_8u" + qualifier;

            // Capturing by value gives each body its own copy of the haystack and the set, because
            // the locals here end with the loop iteration.
            add(fgroup, "nemch", size, [=](benchmark::State& st) {
                runSearch(st, fwd, last, [&] {
                    // The start value -2 is neither a position nor the -1 that the peers report
                    // for a miss, so an index that was never written stands out.
                    int32_t index = -2;
                    nemsFindCAny_8u(bytes(fwd), length(fwd), bytes(set), length(set), &index);
                    return index;
                });
            });
            add(fgroup, "glibc:strcspn", size, [=](benchmark::State& st) {
                runSearch(st, fwd, last, [&] {
                    benchmark::DoNotOptimize(fwd.data());
                    // strcspn returns the length of the leading part free of set bytes, which is
                    // the index of the first member; no pointer arithmetic is needed. Without a
                    // member it would return the whole length, not -1.
                    return std::strcspn(fwd.c_str(), set.c_str());
                });
            });
            add(fgroup, "glibc:strpbrk", size, [=](benchmark::State& st) {
                runSearch(st, fwd, last, [&] {
                    // Keeps the compiler from treating strpbrk on unchanged strings as one result
                    // to be reused in every iteration.
                    benchmark::DoNotOptimize(fwd.data());
                    const char* p = std::strpbrk(fwd.c_str(), set.c_str());
                    return p ? p - fwd.c_str() : -1;
                });
            });
            add(fgroup, "std::string_view::find_first_of", size, [=](benchmark::State& st) {
                runSearch(st, fwd, last, [&] {
                    const std::string_view h(fwd), s(set);
                    benchmark::DoNotOptimize(h.data());
                    const size_t p = h.find_first_of(s);
                    // A miss is npos, the largest size_t, and is turned into -1 so that it is
                    // reported in the same way as by the other bodies.
                    return p == std::string_view::npos ? int64_t{-1} : static_cast<int64_t>(p);
                });
            });

            add(bgroup, "nemch", size, [=](benchmark::State& st) {
                // The member is at index 0, so the search starts at the far end and crosses the
                // whole text before it succeeds.
                runSearch(st, bwd, 0, [&] {
                    int32_t index = -2;
                    nemsFindRevCAny_8u(bytes(bwd), length(bwd), bytes(set), length(set), &index);
                    return index;
                });
            });
            add(bgroup, "std::string_view::find_last_of", size, [=](benchmark::State& st) {
                runSearch(st, bwd, 0, [&] {
                    const std::string_view h(bwd), s(set);
                    benchmark::DoNotOptimize(h.data());
                    const size_t p = h.find_last_of(s);
                    return p == std::string_view::npos ? int64_t{-1} : static_cast<int64_t>(p);
                });
            });
        }
    }
}

// Sets and haystacks are built while this initializer runs, so the text is read before main, and
// the benchutil functions used must already work during static initialization.
const bool registered = (registerAll(), true);

}  // namespace
