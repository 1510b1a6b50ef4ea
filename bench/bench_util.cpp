/*
 * Supplies the input text of the benchmarks and registers them by name. A text is read from the
 * data folder on first request, or generated if that yields nothing, and then kept for the life of
 * the process. Sized inputs are built by repeating that text. Benchmarks call in here from static
 * initializers, so the cache is a local static, constructed on first use.
 */
#include "bench_util.h"

#include <fstream>
#include <map>
#include <sstream>

namespace benchutil {

namespace {
std::string generatedText() {
    static const char* words[] = {"the", "of", "and", "to", "in", "a", "is", "that", "for", "it",
                                  "as", "was", "with", "be", "by", "on", "not", "he", "this",
                                  "are", "or", "his", "from", "at", "which", "but", "have",
                                  "an", "had", "they", "you", "were", "their", "one", "all"};
    std::string out;
    uint32_t x = 12345;
    while (out.size() < (1u << 20)) {
        // Unsigned arithmetic wraps, and the fixed seed gives the same text on every run.
        x = x * 1103515245u + 12345u;
        // Uses the high bits, as the low bits of such a generator repeat quickly.
        out += words[(x >> 16) % (sizeof words / sizeof *words)];
        out += ((x >> 8) % 13 == 0) ? ".\n" : " ";
    }
    return out;
}
}  // namespace

const std::string& haystack(const std::string& relativePath) {
    static std::map<std::string, std::string> cache;
    auto it = cache.find(relativePath);
    if (it != cache.end()) return it->second;
    std::ifstream in(std::string(NEMCH_BENCH_DATA) + "/haystacks/" + relativePath, std::ios::binary);
    std::string text;
    if (in) {
        std::ostringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    // Also covers an empty file, with which the loop in textOfSize would never end.
    if (text.empty()) text = generatedText();
    // Map entries do not move, so returned references outlast later insertions.
    return cache.emplace(relativePath, std::move(text)).first->second;
}

std::string textOfSize(const std::string& relativePath, size_t size) {
    const std::string& h = haystack(relativePath);
    std::string out;
    out.reserve(size);
    while (out.size() < size) out.append(h, 0, std::min(h.size(), size - out.size()));
    return out;
}

void add(const std::string& group, const std::string& impl, size_t size,
         std::function<void(benchmark::State&)> fn) {
    std::string name = group + "/" + impl + "/" + std::to_string(size);
    benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& s) { fn(s); });
}

}  // namespace benchutil
