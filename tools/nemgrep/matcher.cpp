#include "matcher.h"

#include <algorithm>
#include <cstring>

namespace nemgrep {
namespace {

// ---- Fixed strings: the substring search ----------------------------------

class FixedMatcher final : public Matcher {
public:
    FixedMatcher(const std::string& pattern, bool ignoreCase)
        : pattern_(pattern.begin(), pattern.end()), ignoreCase_(ignoreCase) {
        // Caseless search compares lower-cased copies of both sides (ASCII
        // letters only, as the expression engine folds literal bytes).
        if (ignoreCase_ && !pattern_.empty()) nemsLowercaseLatin_8u_I(pattern_.data(), size());
        if (!pattern_.empty()) {
            literals_.alternatives = {std::string(pattern_.begin(), pattern_.end())};
            literals_.caseless = ignoreCase_;
            hasLiterals_ = true;
        }
    }

    Status test(const uint8_t* line, int32_t length, bool* matched) override {
        int32_t at = -1;
        const Status st = first(line, length, 0, &at);
        *matched = at >= 0;
        return st;
    }

    Status matches(const uint8_t* line, int32_t length, std::vector<Span>* out) override {
        out->clear();
        if (pattern_.empty()) {
            out->push_back({0, 0});
            return StatusOk;
        }
        for (int32_t pos = 0;;) {
            int32_t at = -1;
            const Status st = first(line, length, pos, &at);
            if (st < 0) return st;
            if (at < 0) return StatusOk;
            out->push_back({at, size()});
            pos = at + size();
        }
    }

    Status replace(const uint8_t*, int32_t, std::string*) override {
        // makeMatcher gives replacement to the expression matcher.
        return StatusRegExpBadState;
    }

private:
    int32_t size() const { return static_cast<int32_t>(pattern_.size()); }

    // Offset of the first occurrence at or after from, or -1. The empty
    // string occurs at once (the search itself never finds it).
    Status first(const uint8_t* line, int32_t length, int32_t from, int32_t* at) {
        if (pattern_.empty()) {
            *at = from;
            return StatusOk;
        }
        const uint8_t* hay = line;
        if (ignoreCase_) {
            lower_.resize(std::max<size_t>(static_cast<size_t>(length), 1));
            if (from == 0) nemsLowercaseLatin_8u(line, lower_.data(), length);
            hay = lower_.data();
        }
        int32_t index = -1;
        const Status st = nemsFind_8u(hay + from, length - from, pattern_.data(), size(), &index);
        *at = index < 0 ? -1 : from + index;
        return st;
    }

    std::vector<uint8_t> pattern_;
    bool ignoreCase_;
    std::vector<uint8_t> lower_;
};

// ---- Regular expressions ---------------------------------------------------

// A caller-allocated block for a library state, aligned for the addresses it
// holds.
class Block {
public:
    void allocate(int32_t bytes) { words_.reset(new uint64_t[(static_cast<size_t>(bytes) + 7) / 8]); }
    template <typename T>
    T* as() const {
        return reinterpret_cast<T*>(words_.get());
    }

private:
    std::unique_ptr<uint64_t[]> words_;
};

// The template's text for a match in an empty line, where every reference
// inserts nothing: the replacement export needs at least one source byte, so
// this one case is expanded here, by the template rules ("$&" and "$N" are
// references, a backslash is dropped and takes the next byte as it is).
std::string emptyMatchExpansion(const std::string& t) {
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '$' && i + 1 < t.size() && t[i + 1] == '&') {
            ++i;
        } else if (t[i] == '$') {
            while (i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9') ++i;
        } else if (t[i] == '\\') {
            if (i + 1 < t.size()) out += t[++i];
        } else {
            out += t[i];
        }
    }
    return out;
}

// A fixed string as a pattern: every ASCII punctuation byte and white space
// escaped, letters, digits and other bytes as they are.
std::string escapeFixed(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                           (c >= 'a' && c <= 'z') || c >= 0x80;
        if (!plain) out += '\\';
        out += static_cast<char>(c);
    }
    return out;
}

const char* statusMeaning(Status s) {
    switch (s) {
    case StatusRegExpBadEscape: return "malformed escape or unknown property";
    case StatusRegExpBadClass: return "malformed character class";
    case StatusRegExpBadReference: return "reference to a group that does not exist";
    case StatusRegExpBadSyntax: return "malformed group, unbalanced parenthesis or bad syntax";
    case StatusRegExpBadQuantifier: return "misplaced or malformed quantifier";
    case StatusRegExpBadOption: return "unknown option letter";
    case StatusBadLength: return "pattern too long";
    default: return "cannot be compiled";
    }
}

// The pattern's line that holds the offset, and a caret under the offset's
// character (tabs copied so that the caret lines up).
std::string caretDisplay(const std::string& pattern, int32_t offset) {
    const size_t at = std::min<size_t>(static_cast<size_t>(std::max(offset, 0)), pattern.size());
    size_t begin = pattern.rfind('\n', at == 0 ? 0 : at - 1);
    begin = (begin == std::string::npos || begin >= at) ? 0 : begin + 1;
    size_t end = pattern.find('\n', at);
    if (end == std::string::npos) end = pattern.size();
    std::string out = "  " + pattern.substr(begin, end - begin) + "\n  ";
    for (size_t i = begin; i < at; ++i) {
        const unsigned char c = static_cast<unsigned char>(pattern[i]);
        if (c == '\t') out += '\t';
        else if ((c & 0xC0) != 0x80) out += ' ';  // one column per UTF-8 character
    }
    return out + "^\n";
}

class RegexMatcher final : public Matcher {
public:
    bool init(const PatternSettings& s, std::string pattern, std::string* error) {
        pattern_ = std::move(pattern);
        std::string letters;
        if (s.ignoreCase) letters += 'i';
        if (!s.fixed) {
            if (s.multiLine) letters += 'm';
            if (s.dotAll) letters += 's';
            if (s.extended) letters += 'x';
        }
        const auto* p = reinterpret_cast<const uint8_t*>(pattern_.c_str());
        int32_t size = 0;
        Status st = nemsRegExpGetSize(p, &size);
        if (st == StatusOk) {
            single_.allocate(size);
            global_.allocate(size);
            int32_t errOffset = 0;
            st = nemsRegExpInit(p, letters.c_str(), single_.as<RegExpState>(), &errOffset);
            if (st != StatusOk) {
                *error = "nemgrep: bad pattern at offset " + std::to_string(errOffset) + ": " +
                         statusMeaning(st) + " (" + statusName(st) + ")\n" +
                         caretDisplay(s.pattern, s.fixed ? 0 : errOffset);
                return false;
            }
            letters += 'g';
            st = nemsRegExpInit(p, letters.c_str(), global_.as<RegExpState>(), &errOffset);
        }
        for (RegExpState* state : {single_.as<RegExpState>(), global_.as<RegExpState>()}) {
            if (st == StatusOk && s.matchLimit >= 0) st = nemsRegExpSetMatchLimit(s.matchLimit, state);
            if (st == StatusOk && s.bytes) st = nemsRegExpSetFormat(0, state);
        }
        if (st != StatusOk) {
            *error = "nemgrep: bad pattern: " + std::string(statusMeaning(st)) + " (" +
                     statusName(st) + ")\n";
            return false;
        }
        hasLiterals_ = requiredLiterals(pattern_, s.ignoreCase, s.extended && !s.fixed, &literals_);
        // A null template removes the matches: the search that -o needs.
        removeMatches_.allocate(16);
        st = nemsRegExpReplaceInit(nullptr, removeMatches_.as<RegExpReplaceState>());
        if (st == StatusOk && s.replace != nullptr) {
            template_ = *s.replace;
            emptyExpansion_ = emptyMatchExpansion(template_);
            const auto* t = reinterpret_cast<const uint8_t*>(template_.c_str());
            int32_t tsize = 0;
            st = nemsRegExpReplaceGetSize(t, &tsize);
            if (st == StatusOk) {
                replaceWith_.allocate(tsize);
                st = nemsRegExpReplaceInit(t, replaceWith_.as<RegExpReplaceState>());
            }
            if (st != StatusOk) {
                *error = "nemgrep: bad replacement template (" + statusName(st) +
                         "): \"$\" must be followed by \"&\" or a group number of at least 1\n";
                return false;
            }
        }
        return true;
    }

    Status test(const uint8_t* line, int32_t length, bool* matched) override {
        // Until the group count is known a match stores every slot (at most
        // 1000), which tells it; after that one slot is enough.
        int32_t count = groupCount_ < 0 ? 1000 : 1;
        spans_.resize(static_cast<size_t>(count));
        const Status st = nemsRegExpFind_8u(line, length, single_.as<RegExpState>(), spans_.data(), &count);
        if (st < 0) return st;
        *matched = count > 0;
        if (*matched && groupCount_ < 0) groupCount_ = count;
        return StatusOk;
    }

    Status matches(const uint8_t* line, int32_t length, std::vector<Span>* out) override {
        out->clear();
        Status st = StatusOk;
        if (length == 0 || groupCount_ < 0) {
            bool matched = false;
            st = test(line, length, &matched);
            if (st < 0 || !matched) return st;
            if (length == 0) {
                out->push_back({0, 0});
                return st;
            }
        }
        int32_t stored = 0;
        st = replaceLine(line, length, removeMatches_.as<RegExpReplaceState>(), &stored);
        if (st < 0) return st;
        for (int32_t k = 0; k + groupCount_ <= stored; k += groupCount_) {
            out->push_back({static_cast<int32_t>(spans_[static_cast<size_t>(k)].start - line),
                            spans_[static_cast<size_t>(k)].length});
        }
        return StatusOk;
    }

    Status replace(const uint8_t* line, int32_t length, std::string* out) override {
        out->clear();
        if (length == 0 || groupCount_ < 0) {
            bool matched = false;
            const Status st = test(line, length, &matched);
            if (st < 0) return st;
            if (!matched) {
                out->assign(reinterpret_cast<const char*>(line), static_cast<size_t>(length));
                return StatusOk;
            }
            if (length == 0) {
                *out = emptyExpansion_;
                return StatusOk;
            }
        }
        int32_t stored = 0;
        const Status st = replaceLine(line, length, replaceWith_.as<RegExpReplaceState>(), &stored);
        if (st < 0) return st;
        out->assign(reinterpret_cast<const char*>(dst_.data()), static_cast<size_t>(written_));
        return StatusOk;
    }

private:
    // One global replacement over the whole line, with span and output arrays
    // grown until every match has its spans and the output is complete; the
    // spans of all matches are then in spans_ (groupCount_ each, the whole
    // match first) and the output in dst_[0, written_).
    Status replaceLine(const uint8_t* line, int32_t length, const RegExpReplaceState* with,
                       int32_t* stored) {
        // A line of n bytes has at most 2n + 1 matches (an empty one and a
        // one-character one at each place, one empty at the end).
        const int64_t mostSpans = int64_t{groupCount_} * (2 * int64_t{length} + 2);
        int64_t spanCap = std::min<int64_t>(mostSpans, int64_t{groupCount_} * 64);
        int64_t dstCap = 2 * int64_t{length} + 64;
        for (;;) {
            if (spanCap > INT32_MAX || dstCap > INT32_MAX) return StatusBadLength;
            spans_.resize(static_cast<size_t>(spanCap));
            dst_.resize(static_cast<size_t>(dstCap));
            int32_t srcLen = length;
            int32_t dstLen = static_cast<int32_t>(dstCap);
            int32_t count = static_cast<int32_t>(spanCap);
            const Status st = nemsRegExpReplace_8u(line, &srcLen, dst_.data(), &dstLen, spans_.data(),
                                                   &count, global_.as<RegExpState>(), with);
            if (st < 0) return st;
            if (count == spanCap && spanCap < mostSpans) {
                spanCap = std::min(mostSpans, 2 * spanCap);  // later matches may have been left out
            } else if (srcLen < length) {
                dstCap *= 2;  // the output filled up before the end of the line
            } else {
                *stored = count;
                written_ = dstLen;
                return StatusOk;
            }
        }
    }

    std::string pattern_;
    std::string template_;
    std::string emptyExpansion_;
    Block single_, global_, removeMatches_, replaceWith_;
    int32_t groupCount_ = -1;
    std::vector<MatchSpan> spans_;
    std::vector<uint8_t> dst_;
    int32_t written_ = 0;
};

}  // namespace

std::unique_ptr<Matcher> makeMatcher(const PatternSettings& s, std::string* error) {
    if (s.fixed && s.replace == nullptr) return std::make_unique<FixedMatcher>(s.pattern, s.ignoreCase);
    // A fixed string to be replaced goes through the expression engine, as an
    // escaped pattern, so that the library expands the template.
    auto m = std::make_unique<RegexMatcher>();
    if (!m->init(s, s.fixed ? escapeFixed(s.pattern) : s.pattern, error)) return nullptr;
    return m;
}

std::string statusName(Status status) {
    switch (status) {
    case StatusOk: return "StatusOk";
    case StatusRegExpFewerSpans: return "StatusRegExpFewerSpans";
    case StatusSplitIncomplete: return "StatusSplitIncomplete";
    case StatusPieceTruncated: return "StatusPieceTruncated";
    case StatusBadSize: return "StatusBadSize";
    case StatusBadFormat: return "StatusBadFormat";
    case StatusNullPointer: return "StatusNullPointer";
    case StatusBadLength: return "StatusBadLength";
    case StatusRegExpBadEscape: return "StatusRegExpBadEscape";
    case StatusRegExpBadClass: return "StatusRegExpBadClass";
    case StatusRegExpBadReference: return "StatusRegExpBadReference";
    case StatusRegExpBadSyntax: return "StatusRegExpBadSyntax";
    case StatusRegExpBadQuantifier: return "StatusRegExpBadQuantifier";
    case StatusRegExpMatchLimit: return "StatusRegExpMatchLimit";
    case StatusRegExpBadState: return "StatusRegExpBadState";
    case StatusRegExpBadOption: return "StatusRegExpBadOption";
    default: return "status " + std::to_string(status);
    }
}

}  // namespace nemgrep
