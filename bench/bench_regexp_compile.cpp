// Pattern compilation time: nemsRegExpInit against PCRE2's pcre2_compile (no
// JIT) and RE2's constructor, on patterns of the shared benchmark list and
// of the compiler tests. Size is the pattern length, so bytes per second is
// pattern bytes compiled per second. Each peer's compiled object is freed
// inside the loop; nemch compiles into a block allocated once.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "nemch.h"

#if defined(NEMCH_BENCH_HAVE_PCRE2)
// Must be defined before pcre2.h is included: the header uses it to map the generic names, such as
// pcre2_compile, to their 8-bit versions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#endif
#if defined(NEMCH_BENCH_HAVE_RE2)
#include <re2/re2.h>
#endif

namespace {

using benchutil::add;
using benchutil::setBytes;

struct PatternCase {
    const char* name;
    const char* pattern;  // or, starting with "@", a file of the benchmark data
    // Turned into each engine's own setting: option "i" for nemch, PCRE2_CASELESS for PCRE2, and
    // case sensitivity switched off for RE2.
    bool ignoreCase;
};

// Each entry yields up to three benchmarks, one per engine. The names end up in the benchmark
// group, so they should stay distinct. Cyrillic text is written as UTF-8 bytes in hex escapes,
// which keeps it independent of the source file's encoding.
const PatternCase kPatterns[] = {
    {"literal", "Sherlock Holmes", false},
    {"literal-casei", "Sherlock Holmes", true},
    {"literal-ru", "\xD0\xA8\xD0\xB5\xD1\x80\xD0\xBB\xD0\xBE\xD0\xBA \xD0\xA5\xD0\xBE\xD0\xBB\xD0\xBC\xD1\x81", false},
    {"literal-alternate", "Sherlock Holmes|John Watson|Irene Adler|Inspector Lestrade|Professor Moriarty", false},
    {"date", "@regexes/built/date.txt", true},
    {"ruff-noqa", "(\\s*)((?:# [Nn][Oo][Qq][Aa])(?::\\s?(([A-Z]+[0-9]+(?:[,\\s]+)?)+))?)", false},
    {"lexer-veryl",
     "(?:(\\r\\n|\\r|\\n))|(?:([\\t\\v\\f ]+))|(?:((?:(?:(?://.*(?:\\r\\n|\\r|\\n))|(?:/\\*.*?\\*/))\\s*)+))|"
     "(?:([0-9]+(?:_[0-9]+)*\\.[0-9]+(?:_[0-9]+)*[eE][+-]?[0-9]+(?:_[0-9]+)*))|(?:([0-9]+(?:_[0-9]+)*\\.[0-9]+"
     "(?:_[0-9]+)*))|(?:([0-9]+(?:_[0-9]+)*'[bodh][0-9a-fA-FxzXZ]+(?:_[0-9a-fA-FxzXZ]+)*))|(?:([0-9]+(?:_[0-9]+)*))|"
     "(?:('[01xzXZ]))|(?:(\\-:))|(?:(\\->))|(?:(\\+:))|(?:(\\+=|-=|\\*=|/=|%=|&=|\\|=|\\^=|<<=|>>=|<<<=|>>>=))|"
     "(?:(\\*\\*))|(?:(/|%))|(?:(\\+|-))|(?:(<<<|>>>|<<|>>))|(?:(<=|>=|<|>))|(?:(===|==\\?|!==|!=\\?|==|!=))|"
     "(?:(&&))|(?:(\\|\\|))|(?:(&))|(?:(\\^~|\\^|~\\^))|(?:(\\|))|(?:(~&|~\\||!|~))|(?:(::))|(?:(:))|(?:(,))|"
     "(?:(\\$))|(?:(\\.\\.))|(?:(\\.))|(?:(=))|(?:(\\#))|(?:(\\{))|(?:(\\[))|(?:(\\())|(?:(\\}))|(?:(\\]))|"
     "(?:(\\)))|(?:(;))|(?:(\\*))|(?:(\\balways_comb\\b))|(?:(\\balways_ff\\b))|(?:(\\bassign\\b))|"
     "(?:(\\basync_high\\b))|(?:(\\basync_low\\b))|(?:(\\bas\\b))|(?:(\\bbit\\b))|(?:(\\bcase\\b))|"
     "(?:(\\bdefault\\b))|(?:(\\belse\\b))|(?:(\\benum\\b))|(?:(\\bexport\\b))|(?:(\\bf32\\b))|(?:(\\bf64\\b))|"
     "(?:(\\bfor\\b))|(?:(\\bfunction\\b))|(?:(\\bi32\\b))|(?:(\\bi64\\b))|(?:(\\bif_reset\\b))|(?:(\\bif\\b))|"
     "(?:(\\bimport\\b))|(?:(\\binout\\b))|(?:(\\binput\\b))|(?:(\\binst\\b))|(?:(\\binterface\\b))|(?:(\\bin\\b))|"
     "(?:(\\blocalparam\\b))|(?:(\\blogic\\b))|(?:(\\bmodport\\b))|(?:(\\bmodule\\b))|(?:(\\bnegedge\\b))|"
     "(?:(\\boutput\\b))|(?:(\\bpackage\\b))|(?:(\\bparameter\\b))|(?:(\\bposedge\\b))|(?:(\\bref\\b))|"
     "(?:(\\brepeat\\b))|(?:(\\breturn\\b))|(?:(\\bstep\\b))|(?:(\\bstruct\\b))|(?:(\\bsync_high\\b))|"
     "(?:(\\bsync_low\\b))|(?:(\\btri\\b))|(?:(\\bu32\\b))|(?:(\\bu64\\b))|(?:(\\bvar\\b))|"
     "(?:([a-zA-Z_][0-9a-zA-Z_]*))|(?:(.))",
     false},
    {"cloudflare-redos",
     "(?:(?:\"|'|\\]|\\}|\\\\|\\d|(?:nan|infinity|true|false|null|undefined|symbol|math)|`|-|\\+)+[)]*;?"
     "((?:\\s|-|~|!|\\{\\}|\\|\\||\\+)*.*(?:.*=.*)))",
     false},
    {"dot-star-equals", ".*.*=.*", false},
    {"ucd-parse-line",
     "^([A-Z0-9]+);([^;]+);([^;]+);([0-9]+);([^;]+);([^;]*);([0-9]*);([0-9]*);([-0-9/]*);([YN]);([^;]*);"
     "([^;]*);([^;]*);([^;]*);([^;]*)$",
     false},
    {"words", "\\b[0-9A-Za-z_]+\\b", false},
    {"long-words", "\\b[0-9A-Za-z_]{12,}\\b", false},
    {"aws-keys-full",
     "(('|\")((?:ASIA|AKIA|AROA|AIDA)([A-Z0-7]{16}))('|\").*?(\\n^.*?){0,4}(('|\")[a-zA-Z0-9+/]{40}('|\"))+|"
     "('|\")[a-zA-Z0-9+/]{40}('|\").*?(\\n^.*?){0,3}('|\")((?:ASIA|AKIA|AROA|AIDA)([A-Z0-7]{16}))('|\"))+",
     false},
    {"aws-keys-quick", "((?:ASIA|AKIA|AROA|AIDA)([A-Z0-7]{16}))", false},
    {"letters-unicode", "\\p{L}{8,13}", false},
    {"bounded-context", "[A-Za-z]{10}\\s+[\\s\\S]{0,100}Result[\\s\\S]{0,100}\\s+[A-Za-z]{10}", false},
    {"capitals", "(?:[A-Z][a-z]+\\s*){10,100}", false},
    {"unstructured-json", "^([^ ]+ [^ ]+) ([DIWEF])[1234]: ((?:(?:\\[[^\\]]*?\\]|\\([^\\)]*?\\)): )*)(.*?) \\{([^\\}]*)\\}$",
     false},
    {"noseyparker", "@regexes/built/noseyparker-alternate.txt", false},
    {"lookbehind-posix", "(?<=[[:alpha:]]{3})\\d{2,4}(?=[[:^digit:]]|$)(?i:abc|def)\\x{263A}", false},
};

// The pattern text, or empty when its data file is missing.
std::string patternText(const PatternCase& k) {
    // An inline pattern is returned unchanged; the trimming of line ends below applies to file
    // contents only.
    if (k.pattern[0] != '@') return k.pattern;
    // The + 1 skips the "@", so "@regexes/built/date.txt" opens regexes/built/date.txt under the
    // data directory. Binary mode keeps the bytes as stored.
    std::ifstream in(std::string(NEMCH_BENCH_DATA) + "/" + (k.pattern + 1), std::ios::binary);
    if (!in) return {};
    std::stringstream ss;
    ss << in.rdbuf();
    // Line ends at the end of the file are removed, since they would otherwise become literal
    // characters that the pattern has to match. A file holding nothing else yields an empty
    // string, which the caller treats like a missing file.
    std::string text = ss.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The order of the engine blocks matters, because a continue leaves the whole pattern. A failed
// size query in the nemch block also drops the PCRE2 and RE2 entries, while a refusal by RE2,
// which comes last, drops only its own.
void registerAll() {
    for (const PatternCase& k : kPatterns) {
        // Each lambda below takes its own copy of this string, as the local is gone by the time
        // the benchmarks run.
        const std::string pattern = patternText(k);
        if (pattern.empty()) continue;
        const std::string group = std::string("nemsRegExpInit ") + k.name;
        const size_t size = pattern.size();
        // Points to a string literal or is null, so capturing the bare pointer leaves nothing
        // dangling.
        const char* options = k.ignoreCase ? "i" : nullptr;
        {
            int32_t stateSize = 0;
            if (nemsRegExpGetSize(reinterpret_cast<const uint8_t*>(pattern.c_str()), &stateSize) != StatusOk)
                continue;
            add(group, "nemch", size, [pattern, options, stateSize](benchmark::State& state) {
                // A vector of uint64_t gives the state 8-byte alignment. The division plus one
                // never rounds below the size asked for: 100 bytes give 13 words (104 bytes), and
                // 96 bytes also give 13, one of them spare.
                std::vector<uint64_t> block(static_cast<size_t>(stateSize) / 8 + 1);
                auto* re = reinterpret_cast<RegExpState*>(block.data());
                const auto* text = reinterpret_cast<const uint8_t*>(pattern.c_str());
                int32_t offset = 0;
                // An untimed first compilation finds out whether the pattern is accepted. A
                // refusal is reported as an error on this benchmark instead of timing a failing
                // call.
                if (nemsRegExpInit(text, options, re, &offset) != StatusOk) {
                    state.SkipWithError("pattern refused");
                    return;
                }
                for (auto _ : state) {
                    // Compiles over the previous result in the same block, so the loop itself
                    // allocates nothing.
                    Status st = nemsRegExpInit(text, options, re, &offset);
                    benchmark::DoNotOptimize(st);
                    // Makes the compiler assume the block's contents are read, so the writes of
                    // each round cannot be dropped as overwritten by the next.
                    benchmark::ClobberMemory();
                }
                setBytes(state, pattern.size());
            });
        }
#if defined(NEMCH_BENCH_HAVE_PCRE2)
        {
            // UTF mode is on for the whole list, not just for the Unicode patterns: without it the
            // 8-bit library refuses \x{263A} in lookbehind-posix, and would treat the Cyrillic
            // literal as single bytes.
            const uint32_t flags = PCRE2_UTF | (k.ignoreCase ? PCRE2_CASELESS : 0);
            add(group, "pcre2_compile", size, [pattern, flags](benchmark::State& state) {
                int error = 0;
                PCRE2_SIZE offset = 0;
                const auto* text = reinterpret_cast<PCRE2_SPTR>(pattern.data());
                // Trial compilation outside the timing, freed at once. The loop can then pass its
                // result straight to pcre2_code_free.
                pcre2_code* probe = pcre2_compile(text, pattern.size(), flags, &error, &offset, nullptr);
                if (probe == nullptr) {
                    state.SkipWithError("pattern refused");
                    return;
                }
                pcre2_code_free(probe);
                for (auto _ : state) {
                    pcre2_code* code = pcre2_compile(text, pattern.size(), flags, &error, &offset, nullptr);
                    benchmark::DoNotOptimize(code);
                    pcre2_code_free(code);
                }
                setBytes(state, pattern.size());
            });
        }
#endif
#if defined(NEMCH_BENCH_HAVE_RE2)
        {
            RE2::Options opts;
            opts.set_case_sensitive(!k.ignoreCase);
            // Keeps RE2 from logging an error for each pattern that the check below turns down.
            opts.set_log_errors(false);
            // This trial runs at registration, so a refused pattern gets no RE2 entry at all,
            // whereas a refusal in the other two engines shows up as a skipped benchmark.
            if (!RE2(pattern, opts).ok()) continue;  // lookarounds, backreferences
            add(group, "re2::RE2", size, [pattern, opts](benchmark::State& state) {
                for (auto _ : state) {
                    // The object lives for one iteration, so its destructor is timed along with
                    // the constructor.
                    RE2 re(pattern, opts);
                    benchmark::DoNotOptimize(re.ok());
                }
                setBytes(state, pattern.size());
            });
        }
#endif
    }
}

// Initializing this constant runs registerAll during static initialization, before main; the comma
// operator discards the void call and yields true.
const bool registered = (registerAll(), true);

}  // namespace
