// Regular-expression search over the shared benchmark list (patterns.tsv and
// patterns-sherlock.tsv of the benchmark data): each row's pattern runs over
// its haystack by the row's model, in this library and in the peers (PCRE2's
// interpreter and JIT, RE2, Boost.Regex, std::regex).
//
// Models:
//   count           non-overlapping matches over the whole haystack
//   count-spans     the sum of their lengths in bytes
//   count-captures  participating groups (the whole match included) of all matches
//   grep            lines with a match, one search per line (terminator and a
//                   trailing CR removed), so the fixed cost of a call counts
//   grep-captures   per line, the participating groups of all its matches
//   compile         compiling the pattern plus one search of the tiny haystack
//                   (count = its matches), both inside the timed loop
//
// Benchmarks are named "<row>/<engine>/<haystack bytes>". Each reports the
// bytes searched per second and the counter "count" (the model's result, for
// the table to compare). A pattern an engine refuses, or a search that ends in
// an error (a match limit, a resource limit), is reported with
// SkipWithError and its reason. std::regex runs over a prefix of the haystack
// (at most kStdRegexPrefix bytes, cut at a line end): counter "prefix" = the
// bytes it searched.
//
// Settings: this library with option g, the match limit raised to INT32_MAX,
// subject format 1 (UTF-8) in the rows the data marks as Unicode and 0 (single
// bytes) otherwise. PCRE2 with its limits raised and a 64 MiB JIT stack; in
// Unicode rows with UTF and UCP, the haystack checked once and
// PCRE2_NO_UTF_CHECK passed afterwards; the JIT also with
// PCRE2_MATCH_INVALID_UTF as a second variant (the table keeps the faster).
// RE2 with Latin-1 input outside the Unicode rows and 1 GiB of memory.
// Boost.Regex in Perl mode with "." not matching a newline. std::regex with
// ECMAScript syntax and optimize.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "nemch.h"

#if defined(NEMCH_BENCH_HAVE_PCRE2)
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#endif
#if defined(NEMCH_BENCH_HAVE_RE2)
#include <re2/re2.h>
#endif
#if defined(NEMCH_BENCH_HAVE_BOOST_REGEX)
#include <boost/regex.hpp>
#endif
#include <regex>

namespace {

constexpr size_t kStdRegexPrefix = 64 * 1024;

// ---- Rows ----------------------------------------------------------------------

enum class Model { Count, CountSpans, CountCaptures, Grep, GrepCaptures, Compile };

struct Row {
    std::string name;
    Model model;
    bool caseless = false;
    bool unicode = false;
    std::string pattern;
    std::string haystack;
    std::vector<std::string_view> lines;  // grep models: the haystack's lines
};

std::string readFile(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = static_cast<bool>(in);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string unescapeInline(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return f;
        start = tab + 1;
    }
}

// Lines without their terminator and a trailing CR; no empty line after a
// final terminator.
std::vector<std::string_view> splitLines(const std::string& text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines.emplace_back(text.data() + start, stop - start);
        start = next;
    }
    return lines;
}

// "lines [a,b) ..." keeps those lines with their terminators; "repeat N times".
std::string transform(const std::string& text, const std::string& how) {
    unsigned long a = 0, b = 0;
    if (std::sscanf(how.c_str(), "lines [%lu,%lu)", &a, &b) == 2) {
        size_t pos = 0, line = 0, from = std::string::npos;
        while (pos < text.size() && line < b) {
            if (line == a) from = pos;
            const size_t nl = text.find('\n', pos);
            pos = nl == std::string::npos ? text.size() : nl + 1;
            ++line;
        }
        return from == std::string::npos ? std::string() : text.substr(from, pos - from);
    }
    if (std::sscanf(how.c_str(), "repeat %lu times", &a) == 1) {
        std::string out;
        for (unsigned long i = 0; i < a; ++i) out += text;
        return out;
    }
    return text;
}

std::vector<Row> loadRows() {
    const std::string root = NEMCH_BENCH_DATA;
    std::vector<Row> rows;
    for (const char* file : {"patterns.tsv", "patterns-sherlock.tsv"}) {
        bool ok = false;
        std::istringstream in(readFile(root + "/" + file, &ok));
        if (!ok) continue;
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            const std::vector<std::string> f = splitTabs(line);
            if (f.size() < 11) continue;
            Row r;
            r.name = f[0];
            const std::string& m = f[1];
            r.model = m == "count" ? Model::Count
                      : m == "count-spans" ? Model::CountSpans
                      : m == "count-captures" ? Model::CountCaptures
                      : m == "grep" ? Model::Grep
                      : m == "grep-captures" ? Model::GrepCaptures
                                             : Model::Compile;
            r.caseless = f[2] == "yes";
            r.unicode = f[3] == "yes";
            const std::string& hay = f[4];
            if (hay.rfind("ABSENT:", 0) == 0) continue;  // the table lists these as absent
            if (hay.rfind("inline:", 0) == 0) {
                r.haystack = unescapeInline(std::string_view(hay).substr(7));
            } else {
                r.haystack = readFile(root + "/" + hay, &ok);
                if (!ok) continue;
            }
            r.haystack = transform(r.haystack, f[5]);
            r.pattern = f[10];
            if (!r.pattern.empty() && r.pattern[0] == '@') {
                r.pattern = readFile(root + "/" + r.pattern.substr(1), &ok);
                if (!ok) continue;
                while (!r.pattern.empty() && (r.pattern.back() == '\n' || r.pattern.back() == '\r'))
                    r.pattern.pop_back();
            }
            rows.push_back(std::move(r));
        }
    }
    for (Row& r : rows)
        if (r.model == Model::Grep || r.model == Model::GrepCaptures) r.lines = splitLines(r.haystack);
    return rows;
}

// ---- What every engine provides -------------------------------------------------

// The totals of one global search.
struct Tally {
    int64_t matches = 0, spanBytes = 0, captures = 0;
};

// An engine ready to search, or the reason it is not (error non-empty). A
// search that fails sets error too.
class Engine {
public:
    virtual ~Engine() = default;
    // All non-overlapping matches of s.
    virtual Tally tally(std::string_view s) = 0;
    // Whether s holds a match (grep).
    virtual bool any(std::string_view s) = 0;
    std::string error;
};

using Factory = std::function<std::unique_ptr<Engine>(const Row&)>;

// The model's result over the row's input (text: the haystack or its prefix).
int64_t runModel(Engine& e, const Row& r, std::string_view text, const std::vector<std::string_view>& lines) {
    switch (r.model) {
    case Model::Count:
    case Model::Compile: return e.tally(text).matches;
    case Model::CountSpans: return e.tally(text).spanBytes;
    case Model::CountCaptures: return e.tally(text).captures;
    case Model::Grep: {
        int64_t n = 0;
        for (std::string_view line : lines) n += e.any(line) ? 1 : 0;
        return n;
    }
    case Model::GrepCaptures: {
        int64_t n = 0;
        for (std::string_view line : lines) n += e.tally(line).captures;
        return n;
    }
    }
    return 0;
}

// Advance past an empty match at p: one byte, or one UTF-8 character.
size_t stepOver(std::string_view s, size_t p, bool utf8) {
    ++p;
    if (utf8)
        while (p < s.size() && (static_cast<uint8_t>(s[p]) & 0xC0) == 0x80) ++p;
    return p;
}

// ---- This library ---------------------------------------------------------------

class NemchEngine : public Engine {
public:
    NemchEngine(const Row& r, bool wantSpans) : pattern_(r.pattern), wantSpans_(wantSpans) {
        int32_t size = 0;
        const auto* text = reinterpret_cast<const uint8_t*>(pattern_.c_str());
        if (nemsRegExpGetSize(text, &size) != StatusOk) {
            error = "pattern too long";
            return;
        }
        global_.assign(static_cast<size_t>(size) / 8 + 1, 0);
        single_.assign(static_cast<size_t>(size) / 8 + 1, 0);
        globalOptions_ = r.caseless ? "gi" : "g";
        singleOptions_ = r.caseless ? "i" : "";
        format_ = r.unicode ? 1 : 0;
        if (!compile(global(), globalOptions_) || !compile(single(), singleOptions_)) return;
        groups_ = reinterpret_cast<const int32_t*>(global_.data())[3];  // header field groupCount
        spans_.resize(static_cast<size_t>(std::max(groups_, 1024)));
    }

    // Compiles the global state again (the compile model's loop).
    bool recompile() { return compile(global(), globalOptions_); }

    Tally tally(std::string_view s) override {
        Tally t;
        if (groups_ > 1 && wantSpans_) return tallyBySingleSearches(s);
        int32_t count = 0;
        for (;;) {
            count = static_cast<int32_t>(spans_.size());
            const Status st = nemsRegExpFind_8u(bytes(s), static_cast<int32_t>(s.size()), global(), spans_.data(), &count);
            if (st == StatusRegExpMatchLimit) {
                error = "match limit";
                return t;
            }
            if (count < static_cast<int32_t>(spans_.size())) break;
            spans_.resize(spans_.size() * 4);  // the array was full: more matches may follow
        }
        const int32_t perMatch = groups_ == 1 ? 1 : groups_ - 1;
        t.matches = count / perMatch;
        t.captures = t.matches;  // group 0 of every match
        for (int32_t i = 0; i < count; ++i) {
            if (spans_[static_cast<size_t>(i)].length < 0) continue;
            if (groups_ == 1) t.spanBytes += spans_[static_cast<size_t>(i)].length;
            else ++t.captures;
        }
        return t;
    }

    bool any(std::string_view s) override {
        int32_t count = static_cast<int32_t>(spans_.size());
        const Status st = nemsRegExpFind_8u(bytes(s), static_cast<int32_t>(s.size()), single(), spans_.data(), &count);
        if (st == StatusRegExpMatchLimit) error = "match limit";
        return count > 0 && st >= 0;
    }

private:
    static const uint8_t* bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }
    RegExpState* global() { return reinterpret_cast<RegExpState*>(global_.data()); }
    RegExpState* single() { return reinterpret_cast<RegExpState*>(single_.data()); }

    bool compile(RegExpState* re, const char* options) {
        int32_t offset = 0;
        const Status st = nemsRegExpInit(reinterpret_cast<const uint8_t*>(pattern_.c_str()), options, re, &offset);
        if (st != StatusOk) {
            error = "pattern refused (status " + std::to_string(st) + " at " + std::to_string(offset) + ")";
            return false;
        }
        nemsRegExpSetMatchLimit(INT32_MAX, re);
        nemsRegExpSetFormat(format_, re);
        return true;
    }

    // A global search of a pattern with groups stores the groups only, not the
    // whole match; the span sums then come from single searches, each started
    // where the previous match ended (which hides the text before it from
    // lookbehinds and anchors: none of the rows that take this path has one).
    Tally tallyBySingleSearches(std::string_view s) {
        Tally t;
        size_t pos = 0;
        while (pos <= s.size()) {
            int32_t count = static_cast<int32_t>(spans_.size());
            const Status st = nemsRegExpFind_8u(bytes(s) + pos, static_cast<int32_t>(s.size() - pos), single(),
                                                spans_.data(), &count);
            if (st == StatusRegExpMatchLimit) {
                error = "match limit";
                return t;
            }
            if (count == 0) break;
            const size_t start = static_cast<size_t>(spans_[0].start - bytes(s));
            const size_t length = static_cast<size_t>(spans_[0].length);
            ++t.matches;
            t.spanBytes += static_cast<int64_t>(length);
            for (int32_t i = 0; i < count; ++i) t.captures += spans_[static_cast<size_t>(i)].length >= 0 ? 1 : 0;
            pos = length == 0 ? start + 1 : start + length;
        }
        return t;
    }

    std::string pattern_;
    bool wantSpans_;
    const char* globalOptions_ = "g";
    const char* singleOptions_ = "";
    int32_t format_ = 1;
    int32_t groups_ = 1;
    std::vector<uint64_t> global_, single_;
    std::vector<MatchSpan> spans_;
};

// ---- PCRE2 ------------------------------------------------------------------------

#if defined(NEMCH_BENCH_HAVE_PCRE2)
class Pcre2Engine : public Engine {
public:
    Pcre2Engine(const Row& r, bool jit, bool invalidUtf) : jit_(jit), utf_(r.unicode) {
        uint32_t flags = (r.caseless ? PCRE2_CASELESS : 0) | (r.unicode ? PCRE2_UTF | PCRE2_UCP : 0);
        if (r.unicode && invalidUtf) flags |= PCRE2_MATCH_INVALID_UTF;
        int code = 0;
        PCRE2_SIZE offset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(r.pattern.data()), r.pattern.size(), flags, &code, &offset,
                              nullptr);
        if (code_ == nullptr) {
            PCRE2_UCHAR msg[256];
            pcre2_get_error_message(code, msg, sizeof msg);
            error = std::string("pattern refused: ") + reinterpret_cast<const char*>(msg);
            return;
        }
        if (jit_ && pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) != 0) {
            error = "JIT compilation failed";
            return;
        }
        data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
        context_ = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(context_, UINT32_MAX);
        pcre2_set_depth_limit(context_, UINT32_MAX);
        pcre2_set_heap_limit(context_, UINT32_MAX);
        if (jit_) {
            stack_ = pcre2_jit_stack_create(32 * 1024, 64 * 1024 * 1024, nullptr);
            pcre2_jit_stack_assign(context_, nullptr, stack_);
        }
        // UTF without PCRE2_MATCH_INVALID_UTF: the caller checks the subject
        // once (here) and tells the later searches that it is valid.
        noCheck_ = utf_ && !invalidUtf ? PCRE2_NO_UTF_CHECK : 0;
    }
    ~Pcre2Engine() override {
        pcre2_jit_stack_free(stack_);
        pcre2_match_context_free(context_);
        pcre2_match_data_free(data_);
        pcre2_code_free(code_);
    }

    // Checks the text once as valid UTF-8 (a Unicode row without the
    // invalid-UTF variant).
    void validate(std::string_view s) {
        if (!error.empty() || !noCheck_) return;
        const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, data_, context_);
        if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) error = "haystack is not valid UTF-8";
    }

    Tally tally(std::string_view s) override {
        Tally t;
        size_t offset = 0;
        uint32_t options = 0;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
        for (;;) {
            const int rc = match(s, offset, options);
            if (rc == PCRE2_ERROR_NOMATCH) break;
            if (rc < 0) {
                fail(rc);
                break;
            }
            ++t.matches;
            t.spanBytes += static_cast<int64_t>(ov[1] - ov[0]);
            for (int k = 0; k < rc; ++k) t.captures += ov[2 * k] != PCRE2_UNSET ? 1 : 0;
            // After an empty match, the next one may not be empty at the same place.
            options = ov[1] == ov[0] ? PCRE2_NOTEMPTY_ATSTART : 0;
            offset = ov[1];
        }
        return t;
    }

    bool any(std::string_view s) override {
        const int rc = match(s, 0, 0);
        if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) fail(rc);
        return rc >= 0;
    }

private:
    int match(std::string_view s, size_t offset, uint32_t options) {
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(s.data());
        if (jit_) return pcre2_jit_match(code_, subject, s.size(), offset, options, data_, context_);
        return pcre2_match(code_, subject, s.size(), offset, options | noCheck_, data_, context_);
    }
    void fail(int rc) {
        PCRE2_UCHAR msg[256];
        pcre2_get_error_message(rc, msg, sizeof msg);
        error = std::string("search failed: ") + reinterpret_cast<const char*>(msg);
    }

    bool jit_, utf_;
    uint32_t noCheck_ = 0;
    pcre2_code* code_ = nullptr;
    pcre2_match_data* data_ = nullptr;
    pcre2_match_context* context_ = nullptr;
    pcre2_jit_stack* stack_ = nullptr;
};
#endif

// ---- RE2 ----------------------------------------------------------------------------

#if defined(NEMCH_BENCH_HAVE_RE2)
class Re2Engine : public Engine {
public:
    explicit Re2Engine(const Row& r) : utf_(r.unicode) {
        RE2::Options o;
        o.set_case_sensitive(!r.caseless);
        o.set_encoding(r.unicode ? RE2::Options::EncodingUTF8 : RE2::Options::EncodingLatin1);
        o.set_log_errors(false);
        o.set_max_mem(int64_t{1} << 30);
        re_ = std::make_unique<RE2>(r.pattern, o);
        if (!re_->ok()) {
            error = "pattern refused: " + re_->error();
            return;
        }
        groups_.resize(static_cast<size_t>(re_->NumberOfCapturingGroups()) + 1);
        wantGroups_ = r.model == Model::CountCaptures || r.model == Model::GrepCaptures;
    }

    Tally tally(std::string_view s) override {
        Tally t;
        const int n = wantGroups_ ? static_cast<int>(groups_.size()) : 1;
        size_t pos = 0;
        while (pos <= s.size() && re_->Match(s, pos, s.size(), RE2::UNANCHORED, groups_.data(), n)) {
            const size_t start = static_cast<size_t>(groups_[0].data() - s.data());
            const size_t end = start + groups_[0].size();
            ++t.matches;
            t.spanBytes += static_cast<int64_t>(groups_[0].size());
            for (int k = 0; k < n; ++k) t.captures += groups_[static_cast<size_t>(k)].data() != nullptr ? 1 : 0;
            pos = end == start ? stepOver(s, end, utf_) : end;
        }
        return t;
    }

    bool any(std::string_view s) override { return re_->Match(s, 0, s.size(), RE2::UNANCHORED, nullptr, 0); }

private:
    bool utf_;
    bool wantGroups_ = false;
    std::unique_ptr<RE2> re_;
    std::vector<re2::StringPiece> groups_;
};
#endif

// ---- Boost.Regex -------------------------------------------------------------------

#if defined(NEMCH_BENCH_HAVE_BOOST_REGEX)
class BoostEngine : public Engine {
public:
    explicit BoostEngine(const Row& r) {
        try {
            // no_mod_s: "." stops at a newline, as in the other engines (Boost's
            // Perl mode lets it match one by default).
            re_.assign(r.pattern, boost::regex::perl | boost::regex::no_mod_s |
                                      (r.caseless ? boost::regex::icase : boost::regex::normal));
        } catch (const std::exception& e) {
            error = std::string("pattern refused: ") + e.what();
        }
    }

    Tally tally(std::string_view s) override {
        Tally t;
        try {
            for (boost::cregex_iterator it(s.data(), s.data() + s.size(), re_), end; it != end; ++it) {
                const boost::cmatch& m = *it;
                ++t.matches;
                t.spanBytes += m.length(0);
                for (size_t k = 0; k < m.size(); ++k) t.captures += m[static_cast<int>(k)].matched ? 1 : 0;
            }
        } catch (const std::exception& e) {
            error = std::string("search failed: ") + e.what();
        }
        return t;
    }

    bool any(std::string_view s) override {
        try {
            return boost::regex_search(s.data(), s.data() + s.size(), re_);
        } catch (const std::exception& e) {
            error = std::string("search failed: ") + e.what();
            return false;
        }
    }

private:
    boost::regex re_;
};
#endif

// ---- std::regex ----------------------------------------------------------------------

class StdRegexEngine : public Engine {
public:
    explicit StdRegexEngine(const Row& r) {
        try {
            re_.assign(r.pattern, std::regex::ECMAScript | std::regex::optimize |
                                      (r.caseless ? std::regex::icase : std::regex::ECMAScript));
        } catch (const std::exception& e) {
            error = std::string("pattern refused: ") + e.what();
        }
    }

    Tally tally(std::string_view s) override {
        Tally t;
        try {
            for (std::cregex_iterator it(s.data(), s.data() + s.size(), re_), end; it != end; ++it) {
                const std::cmatch& m = *it;
                ++t.matches;
                t.spanBytes += m.length(0);
                for (size_t k = 0; k < m.size(); ++k) t.captures += m[k].matched ? 1 : 0;
            }
        } catch (const std::exception& e) {
            error = std::string("search failed: ") + e.what();
        }
        return t;
    }

    bool any(std::string_view s) override {
        try {
            return std::regex_search(s.data(), s.data() + s.size(), re_);
        } catch (const std::exception& e) {
            error = std::string("search failed: ") + e.what();
            return false;
        }
    }

private:
    std::regex re_;
};

// ---- Registration ------------------------------------------------------------------

// At most `limit` bytes of text, cut after a line end when there is one.
std::string_view prefixOf(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    const size_t nl = text.rfind('\n', limit - 1);
    return std::string_view(text).substr(0, nl == std::string::npos ? limit : nl + 1);
}

void registerEngine(const Row& row, const std::string& name, Factory make, bool prefix) {
    const std::string bench = row.name + "/" + name + "/" + std::to_string(row.haystack.size());
    benchmark::RegisterBenchmark(bench.c_str(), [&row, make, prefix, name](benchmark::State& state) {
        std::string_view text = prefix ? prefixOf(row.haystack, kStdRegexPrefix) : std::string_view(row.haystack);
        std::vector<std::string_view> lines;
        for (std::string_view line : row.lines)
            if (line.data() + line.size() <= text.data() + text.size()) lines.push_back(line);
        std::unique_ptr<Engine> engine = make(row);
        if (!engine->error.empty()) {
            state.SkipWithError(engine->error.c_str());
            return;
        }
#if defined(NEMCH_BENCH_HAVE_PCRE2)
        if (auto* p = dynamic_cast<Pcre2Engine*>(engine.get())) {
            p->validate(text);
            if (!p->error.empty()) {
                state.SkipWithError(p->error.c_str());
                return;
            }
        }
#endif
        const int64_t count = runModel(*engine, row, text, lines);
        if (!engine->error.empty()) {
            state.SkipWithError(engine->error.c_str());
            return;
        }
        if (row.model == Model::Compile && name == "nemch") {
            // One block, compiled again each time, as a caller reuses it.
            auto* ours = static_cast<NemchEngine*>(engine.get());
            for (auto _ : state) {
                ours->recompile();
                benchmark::DoNotOptimize(ours->tally(text).matches);
            }
        } else if (row.model == Model::Compile) {
            for (auto _ : state) {
                std::unique_ptr<Engine> fresh = make(row);
                benchmark::DoNotOptimize(fresh->tally(text).matches);
            }
        } else {
            for (auto _ : state) benchmark::DoNotOptimize(runModel(*engine, row, text, lines));
        }
        if (!engine->error.empty()) {
            state.SkipWithError(engine->error.c_str());
            return;
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
        state.counters["count"] = static_cast<double>(count);
        if (text.size() < row.haystack.size()) state.counters["prefix"] = static_cast<double>(text.size());
    })->Unit(benchmark::kMicrosecond);
}

const std::vector<Row>& rows() {
    static const std::vector<Row> all = loadRows();
    return all;
}

void registerAll() {
    for (const Row& row : rows()) {
        const bool spans = row.model == Model::CountSpans;
        registerEngine(row, "nemch", [spans](const Row& r) { return std::make_unique<NemchEngine>(r, spans); }, false);
#if defined(NEMCH_BENCH_HAVE_PCRE2)
        // The interpreter is run without PCRE2_MATCH_INVALID_UTF only: with
        // it, it is one to two orders of magnitude slower in every Unicode row
        // (over a minute per search of the letters rows), so that variant is
        // never its faster setting.
        registerEngine(row, "pcre2-interp", [](const Row& r) { return std::make_unique<Pcre2Engine>(r, false, false); },
                       false);
        registerEngine(row, "pcre2-jit", [](const Row& r) { return std::make_unique<Pcre2Engine>(r, true, false); },
                       false);
        if (row.unicode)
            registerEngine(row, "pcre2-jit-invalid-utf",
                           [](const Row& r) { return std::make_unique<Pcre2Engine>(r, true, true); }, false);
#endif
#if defined(NEMCH_BENCH_HAVE_RE2)
        registerEngine(row, "re2", [](const Row& r) { return std::make_unique<Re2Engine>(r); }, false);
#endif
#if defined(NEMCH_BENCH_HAVE_BOOST_REGEX)
        registerEngine(row, "boost", [](const Row& r) { return std::make_unique<BoostEngine>(r); }, false);
#endif
        registerEngine(row, "std::regex", [](const Row& r) { return std::make_unique<StdRegexEngine>(r); }, true);
    }
}

const bool registered = (registerAll(), true);

}  // namespace
