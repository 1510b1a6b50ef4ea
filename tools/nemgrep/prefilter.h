// Literal prefilter: byte strings of which every match must contain one, found
// in a pattern, so that lines without any of them are passed over without
// running the expression engine. The line splitting then jumps from one
// occurrence to the next with the substring search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nemgrep {

struct Literals {
    // A line can hold a match only if it holds one of these (none empty).
    std::vector<std::string> alternatives;
    // Compared without regard to the case of ASCII letters: the strings are in
    // small letters and are looked for in a lower-cased copy of the input.
    bool caseless = false;
};

// The literals of a pattern that compiled without error, with the options it
// was compiled with. False when none could be found, or when the pattern uses
// syntax the analysis does not follow (it then never guesses).
bool requiredLiterals(const std::string& pattern, bool ignoreCase, bool extended, Literals* out);

// Finds the literals in one input.
class LiteralScanner {
public:
    LiteralScanner(const Literals& literals, const uint8_t* data, size_t size);
    // Offset of the first byte of the earliest occurrence of any literal that
    // starts at or after from, or size when there is none.
    size_t next(size_t from);

private:
    size_t find(const std::string& literal, size_t from) const;

    const Literals& literals_;
    const uint8_t* hay_;
    size_t size_;
    std::vector<uint8_t> lower_;  // the input in small letters, for caseless literals
    std::vector<size_t> found_;   // the last occurrence found of each literal
    std::vector<size_t> from_;    // where that search started
};

}  // namespace nemgrep
