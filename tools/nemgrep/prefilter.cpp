#include "prefilter.h"

#include <algorithm>

#include "nemch.h"

namespace nemgrep {
namespace {

constexpr size_t kMaxStrings = 16;  // alternatives kept in a set
constexpr size_t kMaxLength = 64;   // bytes kept in an exact string

// What the analysis knows of a piece of pattern.
struct Summary {
    // The piece matches exactly one of these strings (known only when small).
    bool exactKnown = false;
    std::vector<std::string> exact;
    // Every match of the piece contains one of these strings (none empty).
    bool reqKnown = false;
    std::vector<std::string> req;
};

Summary unknownPiece() { return {}; }

Summary zeroWidth() {
    Summary s;
    s.exactKnown = true;
    s.exact = {""};
    return s;
}

Summary literalByte(uint8_t b) {
    Summary s;
    s.exactKnown = true;
    s.exact = {std::string(1, static_cast<char>(b))};
    s.reqKnown = true;
    s.req = s.exact;
    return s;
}

// How good a requirement is: its shortest string first, then fewer strings.
bool better(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    auto shortest = [](const std::vector<std::string>& v) {
        size_t m = SIZE_MAX;
        for (const std::string& s : v) m = std::min(m, s.size());
        return m;
    };
    const size_t la = shortest(a), lb = shortest(b);
    return la != lb ? la > lb : a.size() < b.size();
}

void offer(Summary* s, const std::vector<std::string>& req) {
    if (req.empty() || req.size() > kMaxStrings) return;
    for (const std::string& r : req) {
        if (r.empty()) return;
    }
    if (!s->reqKnown || better(req, s->req)) {
        s->reqKnown = true;
        s->req = req;
    }
}

void addUnique(std::vector<std::string>* v, const std::string& s) {
    if (std::find(v->begin(), v->end(), s) == v->end()) v->push_back(s);
}

// Every concatenation of one string of a with one of b, when small enough.
bool product(const std::vector<std::string>& a, const std::vector<std::string>& b,
             std::vector<std::string>* out) {
    out->clear();
    for (const std::string& x : a) {
        for (const std::string& y : b) {
            if (x.size() + y.size() > kMaxLength) return false;
            addUnique(out, x + y);
            if (out->size() > kMaxStrings) return false;
        }
    }
    return true;
}

// A sequence: runs of pieces with exact strings multiply out into longer
// exact strings; every run and every piece's own requirement is a candidate.
Summary concatenation(const std::vector<Summary>& items) {
    Summary out;
    bool allExact = true;
    std::vector<std::string> run = {""};
    bool runValid = true;
    auto flush = [&] {
        if (runValid) offer(&out, run);
        run = {""};
        runValid = true;
    };
    for (const Summary& it : items) {
        if (it.reqKnown) offer(&out, it.req);
        if (!it.exactKnown) {
            allExact = false;
            flush();
            continue;
        }
        std::vector<std::string> next;
        if (runValid && product(run, it.exact, &next)) {
            run = next;
        } else {
            // Too many or too long: what was built so far still counts.
            flush();
            allExact = false;
            run = it.exact;
        }
    }
    if (allExact && runValid) {
        out.exactKnown = true;
        out.exact = run;
    }
    flush();
    return out;
}

Summary alternation(const std::vector<Summary>& alts) {
    if (alts.size() == 1) return alts[0];
    Summary out;
    out.exactKnown = true;
    out.reqKnown = true;
    for (const Summary& a : alts) {
        if (out.exactKnown && a.exactKnown) {
            for (const std::string& s : a.exact) addUnique(&out.exact, s);
            if (out.exact.size() > kMaxStrings) out.exactKnown = false;
        } else {
            out.exactKnown = false;
        }
        // An alternative's requirement, or its exact strings as one.
        Summary one;
        if (a.reqKnown) offer(&one, a.req);
        if (a.exactKnown) offer(&one, a.exact);
        if (out.reqKnown && one.reqKnown) {
            for (const std::string& s : one.req) addUnique(&out.req, s);
            if (out.req.size() > kMaxStrings) out.reqKnown = false;
        } else {
            out.reqKnown = false;
        }
    }
    if (!out.exactKnown) out.exact.clear();
    if (!out.reqKnown) out.req.clear();
    return out;
}

Summary repeat(const Summary& x, int64_t min, int64_t max) {
    if (x.exactKnown && x.exact.size() == 1 && x.exact[0].empty()) return zeroWidth();
    if (min == 0 && max == 0) return zeroWidth();
    if (min == 0) return unknownPiece();
    Summary out;
    out.reqKnown = x.reqKnown;
    out.req = x.req;
    if (x.exactKnown) offer(&out, x.exact);
    if (x.exactKnown && min == max && min <= static_cast<int64_t>(kMaxLength)) {
        std::vector<std::string> acc = {""};
        std::vector<std::string> next;
        bool ok = true;
        for (int64_t k = 0; k < min && ok; ++k) {
            ok = product(acc, x.exact, &next);
            acc = next;
        }
        if (ok) {
            out.exactKnown = true;
            out.exact = acc;
            offer(&out, acc);
        }
    }
    return out;
}

bool isHex(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexValue(uint8_t c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A recursive-descent reading of the pattern that follows the compiler's
// rules for everything it claims to understand, and gives up (fails) on the
// rest: back-references and octal escapes by number, conditionals, an
// extended mode switched inside the pattern, a trailing backslash.
class Analyzer {
public:
    Analyzer(const std::string& p, bool caseless, bool extended)
        : p_(reinterpret_cast<const uint8_t*>(p.data())), n_(p.size()), caseless_(caseless),
          extended_(extended) {}

    bool run(Summary* out) {
        *out = alternatives();
        return ok_ && i_ == n_;
    }

private:
    Summary alternatives() {
        std::vector<Summary> alts = {sequence()};
        while (ok_ && i_ < n_ && p_[i_] == '|') {
            ++i_;
            alts.push_back(sequence());
        }
        return alternation(alts);
    }

    Summary sequence() {
        std::vector<Summary> items;
        while (ok_) {
            skipExtended();
            if (i_ >= n_ || p_[i_] == '|' || p_[i_] == ')') break;
            Summary atom = this->atom();
            for (;;) {
                skipExtended();
                int64_t min = 0, max = 0;
                if (!quantifier(&min, &max)) break;
                atom = repeat(atom, min, max);
            }
            items.push_back(atom);
        }
        return concatenation(items);
    }

    // Unescaped white space and comments vanish in extended mode.
    void skipExtended() {
        if (!extended_) return;
        while (i_ < n_) {
            if (isSpace(p_[i_])) {
                ++i_;
            } else if (p_[i_] == '#') {
                while (i_ < n_ && p_[i_] != '\n') ++i_;
            } else {
                break;
            }
        }
    }

    // "*", "+", "?", "{n}", "{n,}", "{n,m}", "{,m}", "{,}", "{}"; a "?"
    // after it (lazy) changes nothing here.
    bool quantifier(int64_t* min, int64_t* max) {
        if (i_ >= n_) return false;
        const uint8_t c = p_[i_];
        constexpr int64_t kUnbounded = INT64_MAX;
        if (c == '*' || c == '+' || c == '?') {
            *min = c == '+' ? 1 : 0;
            *max = c == '?' ? 1 : kUnbounded;
            ++i_;
        } else if (c == '{') {
            size_t j = i_ + 1;
            int64_t lo = 0, hi = 0;
            bool comma = false, hiDigits = false;
            while (j < n_ && p_[j] >= '0' && p_[j] <= '9') lo = std::min<int64_t>(lo * 10 + (p_[j++] - '0'), 1 << 30);
            if (j < n_ && p_[j] == ',') {
                comma = true;
                ++j;
                while (j < n_ && p_[j] >= '0' && p_[j] <= '9') {
                    hi = std::min<int64_t>(hi * 10 + (p_[j++] - '0'), 1 << 30);
                    hiDigits = true;
                }
            }
            if (j >= n_ || p_[j] != '}') return false;  // not a quantifier: a literal "{"
            *min = lo;
            *max = !comma ? lo : hiDigits ? hi : kUnbounded;
            i_ = j + 1;
        } else {
            return false;
        }
        if (i_ < n_ && p_[i_] == '?') ++i_;
        return true;
    }

    Summary byte(uint8_t b) {
        if (caseless_ && b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b | 0x20);
        return literalByte(b);
    }

    Summary fail() {
        ok_ = false;
        return unknownPiece();
    }

    Summary atom() {
        const uint8_t c = p_[i_];
        switch (c) {
        case '(': return group();
        case '[': return bracketClass();
        case '.': ++i_; return unknownPiece();
        case '^':
        case '$': ++i_; return zeroWidth();
        case '\\': return escape();
        case '*':
        case '+':
        case '?': return fail();  // a quantifier with nothing before it does not compile
        case '{': ++i_; return byte(c);  // not a quantifier here (checked after atoms)
        default: ++i_; return byte(c);
        }
    }

    Summary group() {
        ++i_;  // "("
        bool lookaround = false;
        if (i_ < n_ && p_[i_] == '?') {
            ++i_;
            if (i_ >= n_) return fail();
            const uint8_t k = p_[i_];
            if (k == '#') {
                while (i_ < n_ && p_[i_] != ')') ++i_;
                if (i_ >= n_) return fail();
                ++i_;
                return zeroWidth();
            }
            if (k == ')') {
                ++i_;
                return zeroWidth();
            }
            if (k == ':' || k == '>') {
                ++i_;
            } else if (k == '=' || k == '!') {
                ++i_;
                lookaround = true;
            } else if (k == '<' && i_ + 1 < n_ && (p_[i_ + 1] == '=' || p_[i_ + 1] == '!')) {
                i_ += 2;
                lookaround = true;
            } else if (k == '-' || k == 'i' || k == 'm' || k == 's' || k == 'x') {
                // Option letters: the caller chose caseless comparison already
                // when any of them turns i on; x changes how the rest is read.
                while (i_ < n_ && (p_[i_] == '-' || p_[i_] == 'i' || p_[i_] == 'm' || p_[i_] == 's' ||
                                   p_[i_] == 'x')) {
                    if (p_[i_] == 'x') return fail();
                    if (p_[i_] == 'i' && !caseless_) return fail();
                    ++i_;
                }
                if (i_ >= n_) return fail();
                if (p_[i_] == ')') {
                    ++i_;
                    return zeroWidth();
                }
                if (p_[i_] != ':') return fail();
                ++i_;
            } else {
                return fail();  // conditionals and anything else
            }
        }
        Summary inner = alternatives();
        if (!ok_ || i_ >= n_ || p_[i_] != ')') return fail();
        ++i_;
        return lookaround ? zeroWidth() : inner;
    }

    // A bracket class matches one character. A class of a few ASCII bytes
    // named one by one (no ranges, names, properties or shorthands) stands
    // for exactly those one-byte strings; any other class is not named, and
    // only its end must be found.
    Summary bracketClass() {
        ++i_;  // "["
        bool simple = true;
        std::vector<uint8_t> members;
        auto member = [&](uint8_t b) {
            if (b >= 0x80) simple = false;
            members.push_back(b);
        };
        if (i_ < n_ && p_[i_] == '^') {
            simple = false;
            ++i_;
        }
        if (i_ < n_ && (p_[i_] == ']' || p_[i_] == '-')) member(p_[i_++]);
        while (i_ < n_ && p_[i_] != ']') {
            const uint8_t c = p_[i_];
            if (c == '\\') {
                if (i_ + 1 >= n_) return fail();
                const uint8_t e = p_[i_ + 1];
                if (e == 'Q') {
                    simple = false;
                    i_ += 2;
                    while (i_ + 1 < n_ && !(p_[i_] == '\\' && p_[i_ + 1] == 'E')) ++i_;
                    if (i_ + 1 >= n_) return fail();
                } else if (const int v = classEscape(e); v >= 0) {
                    member(static_cast<uint8_t>(v));
                } else {
                    simple = false;
                }
                i_ += 2;
            } else if (c == '[' && i_ + 1 < n_ && (p_[i_ + 1] == ':' || p_[i_ + 1] == '.' || p_[i_ + 1] == '=')) {
                // A name bracket "[:alpha:]" (or with "." or "="), when it is one.
                const uint8_t opener = p_[i_ + 1];
                size_t j = i_ + 2;
                if (j < n_ && p_[j] == '^') ++j;
                while (j < n_ && isLetter(p_[j])) ++j;
                if (j + 1 < n_ && p_[j] == opener && p_[j + 1] == ']') {
                    simple = false;
                    i_ = j + 2;
                } else {
                    member(p_[i_++]);
                }
            } else if (c == '-' && i_ + 1 < n_ && p_[i_ + 1] == ']') {
                member(p_[i_++]);
            } else if (c == '-') {
                simple = false;  // a range
                ++i_;
            } else {
                member(p_[i_++]);
            }
        }
        if (i_ >= n_) return fail();
        ++i_;  // "]"
        if (!simple || members.empty() || members.size() > kMaxStrings) return unknownPiece();
        std::vector<Summary> alts;
        for (uint8_t b : members) alts.push_back(byte(b));
        return alternation(alts);
    }

    // The byte an escape inside a class stands for, when it is a plain one:
    // escaped punctuation and the control letters; -1 for anything else.
    static int classEscape(uint8_t e) {
        switch (e) {
        case 'a': return 7;
        case 'b': return 8;
        case 'e': return 27;
        case 'f': return 12;
        case 'n': return 10;
        case 'r': return 13;
        case 't': return 9;
        case 'v': return 11;
        default: return e < 0x80 && !isLetter(e) && !(e >= '0' && e <= '9') ? e : -1;
        }
    }

    Summary escape() {
        if (i_ + 1 >= n_) return fail();
        const uint8_t e = p_[i_ + 1];
        i_ += 2;
        switch (e) {
        case '0': {
            int v = 0;
            for (int k = 0; k < 2 && i_ < n_ && p_[i_] >= '0' && p_[i_] <= '7'; ++k) v = v * 8 + (p_[i_++] - '0');
            return byte(static_cast<uint8_t>(v));
        }
        case 'A': case 'B': case 'G': case 'Z': case 'b': case 'z': return zeroWidth();
        case 'E': return zeroWidth();
        case 'C': case 'd': case 'D': case 's': case 'S': case 'w': case 'W': case 'X':
            return unknownPiece();
        case 'p':
        case 'P':
            if (i_ < n_ && p_[i_] == '{') {
                while (i_ < n_ && p_[i_] != '}') ++i_;
                if (i_ >= n_) return fail();
            }
            ++i_;
            return unknownPiece();
        case 'Q': {
            std::vector<Summary> bytes;
            while (i_ < n_ && !(p_[i_] == '\\' && i_ + 1 < n_ && p_[i_ + 1] == 'E')) bytes.push_back(byte(p_[i_++]));
            if (i_ < n_) i_ += 2;
            // Quoted text is one run; a quantifier after it never matches,
            // so treating the last byte as quantified only adds matches.
            return concatenation(bytes);
        }
        case 'a': return byte(7);
        case 'e': return byte(27);
        case 'f': return byte(12);
        case 'n': return byte(10);
        case 'r': return byte(13);
        case 't': return byte(9);
        case 'v': return byte(11);
        case 'c':
            if (i_ >= n_) return fail();
            ++i_;
            return unknownPiece();
        case 'x': {
            if (i_ < n_ && p_[i_] == '{') {
                uint32_t v = 0;
                size_t j = i_ + 1;
                for (; j < n_ && isHex(p_[j]) && j < i_ + 9; ++j) v = v * 16 + static_cast<uint32_t>(hexValue(p_[j]));
                if (j >= n_ || p_[j] != '}') return fail();
                i_ = j + 1;
                // A code point above ASCII may also match a lone byte of that value.
                return v < 0x80 ? byte(static_cast<uint8_t>(v)) : unknownPiece();
            }
            int v = 0;
            for (int k = 0; k < 2 && i_ < n_ && isHex(p_[i_]); ++k) v = v * 16 + hexValue(p_[i_++]);
            return byte(static_cast<uint8_t>(v));
        }
        default:
            if (e >= '1' && e <= '9') return fail();  // a back-reference or an octal byte
            if (isLetter(e) || (e >= '0' && e <= '9')) return unknownPiece();
            return byte(e);  // punctuation, white space and bytes 0x80 to 0xFF stand for themselves
        }
    }

    const uint8_t* p_;
    size_t n_;
    size_t i_ = 0;
    bool caseless_;
    bool extended_;
    bool ok_ = true;
};

// Whether an inline option list "(?...)" or "(?...:" turns option letter on
// somewhere; read from the raw text, so that it may also say yes where no
// option group stands (the analysis is then only more careful).
bool inlineOption(const std::string& p, char letter) {
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        if (p[i] != '(' || p[i + 1] != '?') continue;
        for (size_t j = i + 2; j < p.size(); ++j) {
            const char c = p[j];
            if (c == letter) return true;
            if (c != '-' && c != 'i' && c != 'm' && c != 's' && c != 'x') break;
        }
    }
    return false;
}

}  // namespace

bool requiredLiterals(const std::string& pattern, bool ignoreCase, bool extended, Literals* out) {
    const bool caseless = ignoreCase || inlineOption(pattern, 'i');
    Analyzer a(pattern, caseless, extended);
    Summary s;
    if (!a.run(&s) || !s.reqKnown) return false;
    out->alternatives = s.req;
    out->caseless = caseless;
    return true;
}

LiteralScanner::LiteralScanner(const Literals& literals, const uint8_t* data, size_t size)
    : literals_(literals), hay_(data), size_(size), found_(literals.alternatives.size(), 0),
      from_(literals.alternatives.size(), SIZE_MAX) {
    if (literals_.caseless && size_ > 0) {
        lower_.resize(size_);
        for (size_t pos = 0; pos < size_;) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(size_ - pos, INT32_MAX));
            nemsLowercaseLatin_8u(data + pos, lower_.data() + pos, n);
            pos += static_cast<size_t>(n);
        }
        hay_ = lower_.data();
    }
}

size_t LiteralScanner::find(const std::string& literal, size_t from) const {
    const auto* lit = reinterpret_cast<const uint8_t*>(literal.data());
    const size_t len = literal.size();
    // The searches take at most 2^31 - 1 bytes; windows overlap by the
    // literal's length less one.
    while (from < size_ && size_ - from >= len) {
        const size_t window = std::min<size_t>(size_ - from, INT32_MAX);
        int32_t at = -1;
        if (len == 1) {
            nemsFindC_8u(hay_ + from, static_cast<int32_t>(window), lit[0], &at);
        } else {
            nemsFind_8u(hay_ + from, static_cast<int32_t>(window), lit, static_cast<int32_t>(len), &at);
        }
        if (at >= 0) return from + static_cast<size_t>(at);
        if (window == size_ - from) break;
        from += window - (len - 1);
    }
    return size_;
}

size_t LiteralScanner::next(size_t from) {
    size_t best = size_;
    for (size_t k = 0; k < literals_.alternatives.size(); ++k) {
        // An occurrence found before is still the next one when it lies at or
        // after from and its search began at or before from.
        if (from_[k] == SIZE_MAX || found_[k] < from || from_[k] > from) {
            found_[k] = find(literals_.alternatives[k], from);
            from_[k] = from;
        }
        best = std::min(best, found_[k]);
    }
    return best;
}

}  // namespace nemgrep
