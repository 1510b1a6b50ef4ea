// Command line of nemgrep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nemgrep {

struct Options {
    // Pattern options, passed to the compiler as the letters i, m, s and x.
    bool ignoreCase = false;  // -i
    bool multiLine = false;   // -m
    bool dotAll = false;      // -s
    bool extended = false;    // -x
    bool fixed = false;       // -F: the pattern is a plain byte string
    bool onlyMatching = false;  // -o
    bool count = false;         // -c
    bool lineNumbers = false;   // -n
    bool invert = false;        // -v
    bool bytes = false;         // --bytes: the subject is stepped through byte by byte
    bool stats = false;         // --stats: bytes, lines and search time on standard error
    bool help = false;
    bool version = false;
    std::optional<std::string> replace;  // --replace TEMPLATE
    int32_t matchLimit = -1;             // --match-limit N; -1 keeps the library's default
    std::string pattern;
    std::vector<std::string> files;  // UTF-8 names; empty: standard input; "-" is standard input
};

// Reads the arguments after the program name. Options and operands may come in
// any order until "--"; the first operand is the pattern. Returns false with a
// one-line message in *error for an unknown option, a missing or malformed
// option argument, or a missing pattern.
bool parseArguments(const std::vector<std::string>& args, Options* options, std::string* error);

// The text that --help prints.
const char* usageText();

}  // namespace nemgrep
