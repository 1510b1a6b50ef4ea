// What nemgrep asks of a line: does it match, where are its matches, what is
// it with its matches replaced. One matcher for fixed strings (the substring
// search) and one for regular expressions (the pattern state, the search and
// the replacement).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nemch.h"
#include "prefilter.h"

namespace nemgrep {

struct Span {
    int32_t start;   // offset in the line
    int32_t length;  // bytes
};

class Matcher {
public:
    virtual ~Matcher() = default;
    // *matched tells whether the line holds a match. A negative status (the
    // match limit ran out) leaves the answer unknown.
    virtual Status test(const uint8_t* line, int32_t length, bool* matched) = 0;
    // The whole matches of the line, in order, empty ones included.
    virtual Status matches(const uint8_t* line, int32_t length, std::vector<Span>* out) = 0;
    // The line with every match replaced by the template's expansion.
    virtual Status replace(const uint8_t* line, int32_t length, std::string* out) = 0;
    // Byte strings of which a matching line holds at least one, if known.
    const Literals* literals() const { return hasLiterals_ ? &literals_ : nullptr; }

protected:
    Literals literals_;
    bool hasLiterals_ = false;
};

struct PatternSettings {
    std::string pattern;
    bool fixed = false;
    bool ignoreCase = false, multiLine = false, dotAll = false, extended = false;
    bool bytes = false;
    int32_t matchLimit = -1;               // -1: the library's default
    const std::string* replace = nullptr;  // the template, if lines are to be rewritten
};

// Builds the matcher for the settings. On a bad pattern or template returns
// null with a message (several lines, ending in a line break) in *error.
std::unique_ptr<Matcher> makeMatcher(const PatternSettings& settings, std::string* error);

// "StatusRegExpBadSyntax" and the like; the number for a status it does not know.
std::string statusName(Status status);

}  // namespace nemgrep
