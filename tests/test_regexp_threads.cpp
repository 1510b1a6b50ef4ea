// Regular-expression searches from several threads at once, each thread with
// its own compiled states and all of them over the same subjects: the results
// must be those of a single-threaded run. The ThreadSanitizer build runs this
// program alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "nemch.h"
#include "regexp_run.h"

using testsupport::CompiledPattern;

namespace {

struct Pattern {
    const char* text;
    const char* options;
    int32_t limit = -1;  // match limit, -1 for the default
};

// A spread of the matcher's paths: literals and the shortcuts, classes and
// properties, repeats, groups and back-references, lookarounds, atomic and
// conditional groups, global searches, and one that runs out of its limit.
const Pattern kPatterns[] = {
    {"cat|dog", ""},           {"(?i)Ab+c", ""},           {"x[a-c]+y", ""},
    {"(\\w+)\\s(\\w+)", ""},   {"(a|b)*c\\1", ""},         {"^(\\d+)-(\\d+)$", "m"},
    {"\\b\\w{3}\\b", "g"},     {".*?z", "s"},              {"(?<=a)b+", "g"},
    {"(?<!\\d)\\d{2}", ""},    {"a(?=bc)|b(?!c)", "g"},    {"(?>a+)ab", ""},
    {"(a)?(?(1)b|c)", "g"},    {"\\p{L}+", "g"},           {"[\\x{e9}-\\x{ff}]+", "i"},
    {"\\X\\X", ""},            {"(?:ab|a)(?:c|bcd)(d*)", ""}, {"x*", "g"},
    {"([ab]*)c", ""},          {"((a+)b)+", ""},           {"[^\\s]+$", ""},
    {"(?i:(A)B)\\1", ""},      {"\\C\\C", "g"},            {"[ab]*z", "", 400},
};

std::vector<std::string> makeSubjects() {
    static const char* const pieces[] = {"a", "b", "c", "ab", "abc", "cat", "dog", "x", "y", "z", " ",
                                         "\n", "12", "-", "\xc3\xa9", "\xc3\x89", "e\xcc\x81", "A", "B"};
    std::mt19937 rng(7);
    std::vector<std::string> subjects;
    for (int i = 0; i < 40; ++i) {
        std::string s;
        const int parts = static_cast<int>(rng() % 24);
        for (int k = 0; k < parts; ++k) s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        subjects.push_back(s);
    }
    // Long enough for the class repeat of the pattern with the low limit to
    // run out.
    subjects.push_back(std::string(300, 'a') + "z");
    return subjects;
}

constexpr size_t kPatternCount = sizeof kPatterns / sizeof *kPatterns;

// Every pattern over every subject, starting with pattern `first` so that
// the threads are in different places at any moment. Results are stored in
// pattern order.
std::vector<std::string> searchAll(const std::vector<std::string>& subjects, size_t first) {
    std::vector<CompiledPattern> states(kPatternCount);
    std::vector<std::string> results(kPatternCount * subjects.size());
    for (size_t k = 0; k < kPatternCount; ++k) {
        const size_t i = (first + k) % kPatternCount;
        if (states[i].compile(kPatterns[i].text, kPatterns[i].options, kPatterns[i].limit) != StatusOk) {
            results[i * subjects.size()] = "does not compile";
            continue;
        }
        for (size_t j = 0; j < subjects.size(); ++j) results[i * subjects.size() + j] = states[i].find(subjects[j]).text();
    }
    return results;
}

TEST(RegExpThreads, EightThreadsAgreeWithOne) {
    const std::vector<std::string> subjects = makeSubjects();
    const std::vector<std::string> expected = searchAll(subjects, 0);
    for (size_t i = 0; i < kPatternCount; ++i)
        ASSERT_NE(expected[i * subjects.size()], "does not compile") << kPatterns[i].text;

    constexpr int kThreads = 8;
    constexpr int kRounds = 3;
    std::vector<std::vector<std::string>> got(kThreads * kRounds);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Start together, so that the searches overlap.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r)
                got[static_cast<size_t>(t * kRounds + r)] = searchAll(subjects, static_cast<size_t>(t * 3 + r));
        });
    }
    for (std::thread& th : threads) th.join();

    for (size_t run = 0; run < got.size(); ++run) {
        ASSERT_EQ(got[run].size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) {
            const size_t i = k / subjects.size();
            EXPECT_EQ(got[run][k], expected[k])
                << "thread " << run / kRounds << ": /" << kPatterns[i].text << "/" << kPatterns[i].options
                << " over \"" << testsupport::escaped(subjects[k % subjects.size()]) << "\"";
        }
    }
}

}  // namespace
