// A compiled pattern in a block of the size nemsRegExpGetSize reports, and a
// search through nemsRegExpFind_8u whose spans come back as offsets into the
// subject, rendered as text for comparisons and failure messages.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "nemch.h"

namespace testsupport {

// One span as offsets from the subject's first byte; begin -1 for a group
// that took no part.
struct SpanOffsets {
    int32_t begin = -1;
    int32_t end = -1;
    bool operator==(const SpanOffsets&) const = default;
};

struct SearchResult {
    Status status = StatusOk;
    std::vector<SpanOffsets> spans;
    // Empty when the call kept to its output contract, else what it broke
    // (a span outside the subject, a record past the count, a reserved field).
    std::string fault;

    // "[0,2) [1,1) -", "none" for no span, the status in front when it is
    // not StatusOk ("limit", "fewer", or the number).
    std::string text() const {
        std::string out;
        if (status == StatusRegExpMatchLimit) return "limit";
        if (status == StatusRegExpFewerSpans) out = "fewer ";
        else if (status != StatusOk) return "status " + std::to_string(status);
        if (spans.empty()) out += "none";
        for (size_t i = 0; i < spans.size(); ++i) {
            if (i) out += ' ';
            if (spans[i].begin < 0) out += '-';
            else out += "[" + std::to_string(spans[i].begin) + "," + std::to_string(spans[i].end) + ")";
        }
        if (!fault.empty()) out += " FAULT: " + fault;
        return out;
    }
};

class CompiledPattern {
public:
    // Compiles into a fresh block; on success the match limit is set to
    // `limit` when it is not negative.
    Status compile(const std::string& pattern, const char* options, int32_t limit = -1) {
        const auto* text = reinterpret_cast<const uint8_t*>(pattern.c_str());
        int32_t size = 0;
        Status st = nemsRegExpGetSize(text, &size);
        if (st != StatusOk) return st;
        storage_.assign(static_cast<size_t>(size) / 8 + 1, 0);
        int32_t offset = -1;
        st = nemsRegExpInit(text, options, state(), &offset);
        if (st == StatusOk && limit >= 0) st = nemsRegExpSetMatchLimit(limit, state());
        return st;
    }

    RegExpState* state() { return reinterpret_cast<RegExpState*>(storage_.data()); }

    // Searches subject[0, length) with room for `capacity` spans.
    SearchResult find(const uint8_t* subject, int32_t length, int32_t capacity = 64) {
        constexpr int32_t kCanary = 0x5A5A5A5A;
        std::vector<MatchSpan> spans(static_cast<size_t>(capacity) + 4);
        for (MatchSpan& s : spans) {
            s.start = reinterpret_cast<const uint8_t*>(&spans);
            s.length = kCanary;
            s.reserved = kCanary;
        }
        int32_t count = capacity;
        SearchResult r;
        r.status = nemsRegExpFind_8u(subject, length, state(), spans.data(), &count);
        if (r.status < 0) return r;
        if (count < 0 || count > capacity) {
            r.fault = "count " + std::to_string(count);
            return r;
        }
        for (int32_t i = 0; i < count; ++i) {
            const MatchSpan& s = spans[static_cast<size_t>(i)];
            if (s.reserved != kCanary) r.fault = "reserved field written";
            if (s.length == -1 && s.start == nullptr) {
                r.spans.push_back({});
                continue;
            }
            const int64_t begin = s.start - subject;
            if (s.length < 0 || begin < 0 || begin + s.length > length) {
                r.fault = "span outside the subject";
                r.spans.push_back({-2, -2});
                continue;
            }
            r.spans.push_back({static_cast<int32_t>(begin), static_cast<int32_t>(begin + s.length)});
        }
        for (size_t i = static_cast<size_t>(count); i < spans.size(); ++i)
            if (spans[i].length != kCanary || spans[i].reserved != kCanary) r.fault = "record past the count written";
        return r;
    }

    SearchResult find(const std::string& subject, int32_t capacity = 64) {
        // A non-null address also for the empty subject.
        return find(reinterpret_cast<const uint8_t*>(subject.c_str()), static_cast<int32_t>(subject.size()),
                    capacity);
    }

private:
    std::vector<uint64_t> storage_;
};

// The subject with control and non-ASCII bytes escaped, for messages.
inline std::string escaped(const std::string& s) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else out += static_cast<char>(c);
    }
    return out;
}

}  // namespace testsupport
