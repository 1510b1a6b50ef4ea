// nemgrep: a grep-like tool on the library's exports. Reads each input whole,
// splits it into lines with the byte search, and matches every line (without
// its line break) as one subject.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "args.h"
#include "input.h"
#include "matcher.h"
#include "prefilter.h"
#include "nemch.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace nemgrep {
namespace {

// Standard output through one large buffer.
class Output {
public:
    explicit Output(std::FILE* f) : f_(f) { buf_.reserve(kFlushAt + 4096); }
    void put(const void* p, size_t n) {
        buf_.append(static_cast<const char*>(p), n);
        if (buf_.size() >= kFlushAt) flush();
    }
    void put(const std::string& s) { put(s.data(), s.size()); }
    void put(char c) { put(&c, 1); }
    // False when a write failed (a closed pipe, a full disk).
    bool flush() {
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) failed_ = true;
        buf_.clear();
        return !failed_;
    }
    bool finish() { return flush() && std::fflush(f_) == 0 && !failed_; }

private:
    static constexpr size_t kFlushAt = size_t{1} << 20;
    std::FILE* f_;
    std::string buf_;
    bool failed_ = false;
};

class Search {
public:
    Search(const Options& o, Matcher& m, Output& out) : o_(o), m_(m), out_(out) {}

    // Searches one input; name is what output and messages call it.
    void run(const uint8_t* data, size_t size, const std::string& name, bool showName) {
        name_ = &name;
        showName_ = showName;
        data_ = data;
        numberedPos_ = 0;
        numberedLine_ = 1;
        const auto t0 = std::chrono::steady_clock::now();
        const Literals* literals = m_.literals();
        std::unique_ptr<LiteralScanner> scanner;
        if (literals != nullptr) scanner = std::make_unique<LiteralScanner>(*literals, data, size);
        // Lines without a literal cannot match; when they would print
        // nothing either, the search jumps over them to the next occurrence.
        const bool jump = scanner && !o_.invert;
        size_t candidate = 0;  // the next occurrence of a literal, once looked for
        bool looked = false;
        int64_t selected = 0;
        size_t pos = 0;
        while (pos < size) {
            if (scanner && (!looked || candidate < pos)) {
                candidate = scanner->next(pos);
                looked = true;
            }
            if (jump && candidate > pos) {
                if (candidate >= size) break;
                pos = lineStartBefore(pos, candidate);
            }
            // The byte search takes at most 2^31 - 1 bytes at a time.
            const size_t rest = size - pos;
            const int32_t window = rest > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rest);
            int32_t end = -1;
            nemsFindC_8u(data + pos, window, '\n', &end);
            if (end < 0) {
                if (rest > static_cast<size_t>(window)) {
                    std::fprintf(stderr, "nemgrep: %s:%" PRId64 ": line too long (2 GiB or more); rest of the input skipped\n",
                                 name.c_str(), lineNumber(pos));
                    failed_ = true;
                    break;
                }
                end = window;
            }
            const bool possible = !scanner || candidate <= pos + static_cast<size_t>(end);
            if (line(pos, end, possible)) ++selected;
            pos += static_cast<size_t>(end) + 1;
        }
        if (o_.count) {
            prefix(SIZE_MAX);
            out_.put(std::to_string(selected));
            out_.put('\n');
        }
        selected_ += selected;
        bytes_ += size;
        seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        anySelected_ = anySelected_ || selected > 0;
    }

    bool anySelected() const { return anySelected_; }
    bool failed() const { return failed_; }
    int64_t selected() const { return selected_; }
    uint64_t bytes() const { return bytes_; }
    double seconds() const { return seconds_; }

private:
    // The start of the line that holds the byte at target, from the line
    // start from; from itself when that is further than one backward search
    // reaches (the lines are then read one by one).
    size_t lineStartBefore(size_t from, size_t target) const {
        if (target - from > INT32_MAX) return from;
        int32_t lastBreak = -1;
        nemsFindRevC_8u(data_ + from, static_cast<int32_t>(target - from), '\n', &lastBreak);
        return lastBreak < 0 ? from : from + static_cast<size_t>(lastBreak) + 1;
    }

    // The number of the line that starts at lineStart. Lines are counted
    // only when a number is asked for, from the last line counted, so that
    // the lines the search jumps over cost nothing otherwise.
    int64_t lineNumber(size_t lineStart) {
        while (numberedPos_ < lineStart) {
            const size_t window = std::min<size_t>(lineStart - numberedPos_, INT32_MAX);
            int32_t e = -1;
            nemsFindC_8u(data_ + numberedPos_, static_cast<int32_t>(window), '\n', &e);
            if (e < 0) {
                numberedPos_ += window;
                continue;
            }
            numberedPos_ += static_cast<size_t>(e) + 1;
            ++numberedLine_;
        }
        return numberedLine_;
    }

    // Handles the line of len bytes at offset at; true when it is selected.
    // possible is false when the line holds none of the literals, so that
    // it cannot match.
    bool line(size_t at, int32_t len, bool possible) {
        const uint8_t* p = data_ + at;
        bool matched = false;
        Status st = possible ? m_.test(p, len, &matched) : StatusOk;
        if (st < 0) return problem(st, at);
        if (matched == o_.invert) return false;
        if (o_.count) return true;
        if (o_.onlyMatching) {
            if (o_.invert) return true;  // a line without a match has no match to print
            st = m_.matches(p, len, &spans_);
            if (st < 0) return problem(st, at);
            for (const Span& s : spans_) {
                if (s.length == 0) continue;
                prefix(at);
                out_.put(p + s.start, static_cast<size_t>(s.length));
                out_.put('\n');
            }
            return true;
        }
        if (o_.replace && !o_.invert) {
            st = m_.replace(p, len, &text_);
            if (st < 0) return problem(st, at);
            prefix(at);
            out_.put(text_);
        } else {
            prefix(at);
            out_.put(p, static_cast<size_t>(len));
        }
        out_.put('\n');
        return true;
    }

    // The file name and the line number, as far as they are shown; no line
    // number for lineStart SIZE_MAX (a count).
    void prefix(size_t lineStart) {
        if (showName_) {
            out_.put(*name_);
            out_.put(':');
        }
        if (lineStart != SIZE_MAX && o_.lineNumbers) {
            out_.put(std::to_string(lineNumber(lineStart)));
            out_.put(':');
        }
    }

    // A line whose search failed: reported, not selected, the search goes on.
    bool problem(Status st, size_t lineStart) {
        failed_ = true;
        const char* what = st == StatusRegExpMatchLimit ? "match limit reached" : "search failed";
        std::fprintf(stderr, "nemgrep: %s:%" PRId64 ": %s (%s); line skipped\n", name_->c_str(),
                     lineNumber(lineStart), what, statusName(st).c_str());
        return false;
    }

    const Options& o_;
    Matcher& m_;
    Output& out_;
    const std::string* name_ = nullptr;
    bool showName_ = false;
    const uint8_t* data_ = nullptr;
    size_t numberedPos_ = 0;    // a line start whose number is known...
    int64_t numberedLine_ = 1;  // ...and that number
    bool anySelected_ = false, failed_ = false;
    int64_t selected_ = 0;
    uint64_t bytes_ = 0;
    double seconds_ = 0;
    std::vector<Span> spans_;
    std::string text_;
};

int run(const std::vector<std::string>& args) {
    Options o;
    std::string error;
    if (!parseArguments(args, &o, &error)) {
        std::fprintf(stderr,
                     "nemgrep: %s\nUsage: nemgrep [OPTION]... PATTERN [FILE]...\n"
                     "Try 'nemgrep --help' for more information.\n",
                     error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(usageText(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (o.version) {
        const LibVersion* v = nemchGetLibVersion();
        std::printf("nemgrep, on %s %s (built %s)\n", v->name, v->versionText, v->buildDate);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }

    PatternSettings ps;
    ps.pattern = o.pattern;
    ps.fixed = o.fixed;
    ps.ignoreCase = o.ignoreCase;
    ps.multiLine = o.multiLine;
    ps.dotAll = o.dotAll;
    ps.extended = o.extended;
    ps.bytes = o.bytes;
    ps.matchLimit = o.matchLimit;
    // Counting and -o print no rewritten line.
    if (o.replace && !o.count && !o.onlyMatching) ps.replace = &*o.replace;
    std::unique_ptr<Matcher> matcher = makeMatcher(ps, &error);
    if (!matcher) {
        std::fputs(error.c_str(), stderr);
        return 2;
    }

#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    Output out(stdout);
    Search search(o, *matcher, out);
    std::vector<std::string> files = o.files;
    if (files.empty()) files.push_back("-");
    const bool showNames = files.size() > 1;
    bool failed = false;
    for (const std::string& f : files) {
        Input in;
        const std::string name = f == "-" ? "(standard input)" : f;
        if (!in.open(f, &error)) {
            std::fprintf(stderr, "nemgrep: %s: %s\n", name.c_str(), error.c_str());
            failed = true;
            continue;
        }
        search.run(in.data(), in.size(), name, showNames);
        if (!out.flush()) break;
    }
    if (!out.finish()) {
        std::fprintf(stderr, "nemgrep: write error: %s\n", std::strerror(errno));
        return 2;
    }
    if (o.stats) {
        std::fprintf(stderr, "nemgrep: %" PRId64 " lines selected from %" PRIu64 " bytes in %.3f ms\n",
                     search.selected(), search.bytes(), search.seconds() * 1e3);
    }
    if (failed || search.failed()) return 2;
    return search.anySelected() ? 0 : 1;
}

}  // namespace
}  // namespace nemgrep

#if defined(_WIN32)
// The wide command line, so that patterns and file names keep every character.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(nemgrep::narrow(argv[i]));
    return nemgrep::run(args);
}
#else
int main(int argc, char** argv) {
    return nemgrep::run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
