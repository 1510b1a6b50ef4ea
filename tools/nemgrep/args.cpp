/*
 * Turns the argument list into an Options record in one pass from left to right. Flags are written
 * to the record as they are met, while operands are gathered aside and split into pattern and file
 * names only at the end, so they may stand among the options. Short flags go through a switch,
 * long ones through a table of member pointers, and the two options that take a value are handled
 * apart from both. Parsing stops at the first error, and flags set before it stay set.
 */
#include "args.h"

#include <cstring>

namespace nemgrep {
namespace {

// Long forms of the flags, for those who prefer to spell them out.
struct LongFlag {
    const char* name;
    // A pointer to member, so one loop can set whichever field the matching entry names.
    bool Options::*flag;
};
constexpr LongFlag kLongFlags[] = {
    {"ignore-case", &Options::ignoreCase},   {"multiline", &Options::multiLine},
    {"dotall", &Options::dotAll},            {"extended", &Options::extended},
    {"fixed-strings", &Options::fixed},      {"only-matching", &Options::onlyMatching},
    {"count", &Options::count},              {"line-number", &Options::lineNumbers},
    {"invert-match", &Options::invert},      {"bytes", &Options::bytes},
    {"stats", &Options::stats},              {"help", &Options::help},
    {"version", &Options::version},
};

// Returns false for a letter without a flag and leaves the message to the caller. --bytes,
// --stats, --help and --version have no letter here.
bool setShortFlag(char letter, Options* o) {
    switch (letter) {
    case 'i': o->ignoreCase = true; return true;
    case 'm': o->multiLine = true; return true;
    case 's': o->dotAll = true; return true;
    case 'x': o->extended = true; return true;
    case 'F': o->fixed = true; return true;
    case 'o': o->onlyMatching = true; return true;
    case 'c': o->count = true; return true;
    case 'n': o->lineNumbers = true; return true;
    case 'v': o->invert = true; return true;
    default: return false;
    }
}

// A decimal number from 0 to INT32_MAX, nothing else.
bool parseLimit(const std::string& text, int32_t* value) {
    // Ten digits are the length of 2147483647, so the sum below cannot overflow 64 bits. Leading
    // zeros count towards the ten.
    if (text.empty() || text.size() > 10) return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // Ten digits can still be too many: 2147483648 passes the length test and is refused here.
    if (v > INT32_MAX) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

}  // namespace

bool parseArguments(const std::vector<std::string>& args, Options* o, std::string* error) {
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is shorter than two characters and so counts as an operand, which lets it
        // name standard input. An empty argument is an operand too.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            operands.push_back(a);
            continue;
        }
        // Only the first "--" is dropped; a later one is caught by the test above and becomes an
        // operand.
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a[1] != '-') {
            // Letters may be bundled: "-in" sets ignoreCase and lineNumbers.
            for (size_t k = 1; k < a.size(); ++k) {
                if (!setShortFlag(a[k], o)) {
                    *error = std::string("unknown option -- '") + a[k] + "'";
                    return false;
                }
            }
            continue;
        }
        // A long option, its value either after "=" or in the next argument.
        const size_t eq = a.find('=');
        // The name lies between the two dashes and the "=". For "--replace=x", eq is 9 and the
        // seven characters from index 2 give "replace".
        const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        bool known = false;
        for (const LongFlag& f : kLongFlags) {
            if (name == f.name) {
                // A flag refuses even an empty value, so "--count=" is an error.
                if (eq != std::string::npos) {
                    *error = "option '--" + name + "' takes no argument";
                    return false;
                }
                o->*f.flag = true;
                known = true;
            }
        }
        if (known) continue;
        // Checked before a value is looked for, so that a misspelt last option is reported as
        // unknown and not as lacking its argument.
        if (name != "replace" && name != "match-limit") {
            *error = "unknown option '" + a + "'";
            return false;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, even "-i" or "--", and advancing
            // i keeps it from being parsed again.
            value = args[++i];
        } else {
            *error = "option '--" + name + "' needs an argument";
            return false;
        }
        if (name == "replace") {
            // The optional now holds a value even when the text is empty, which keeps "--replace="
            // distinct from no --replace at all. A repeated option overwrites the earlier value.
            o->replace = value;
        } else if (!parseLimit(value, &o->matchLimit)) {
            *error = "invalid match limit '" + value + "' (a number from 0 to 2147483647)";
            return false;
        }
    }
    // Help and version need no pattern, so this success leaves pattern and files unfilled; a
    // caller has to look at these two flags first.
    if (o->help || o->version) return true;
    if (operands.empty()) {
        *error = "no pattern given";
        return false;
    }
    // At least one operand exists here, so begin() + 1 is valid; with exactly one, files becomes
    // empty.
    o->pattern = operands[0];
    o->files.assign(operands.begin() + 1, operands.end());
    return true;
}

const char* usageText() {
    return "Usage: nemgrep [OPTION]... PATTERN [FILE]...\n"
           "Search each FILE (standard input when none is given, or for \"-\") for lines that\n"
           "match PATTERN, a Perl-style regular expression, and print them.\n"
           "\n"
           "Pattern options:\n"
           "  -i, --ignore-case     letters match without regard to case\n"
           "  -m, --multiline       ^ and $ also match at line breaks inside the subject\n"
           "  -s, --dotall          . also matches a line break\n"
           "  -x, --extended        white space and # comments in PATTERN are ignored\n"
           "  -F, --fixed-strings   PATTERN is a plain byte string, not an expression\n"
           "      --bytes           step through the subject byte by byte, not by UTF-8 characters\n"
           "      --match-limit N   backtracking budget per line (default 10000)\n"
           "\n"
           "Output:\n"
           "  -o, --only-matching   print each non-empty match on a line of its own\n"
           "  -c, --count           print only the number of selected lines\n"
           "  -n, --line-number     put the line number before each output line\n"
           "  -v, --invert-match    select the lines that do not match\n"
           "      --replace TEMPLATE  print selected lines with every match replaced by\n"
           "                        TEMPLATE: $& is the match, $1 to $999 its groups, a\n"
           "                        backslash takes the next byte literally\n"
           "      --stats           report lines, bytes and search time on standard error\n"
           "      --help            print this text and exit\n"
           "      --version         print the library's version and exit\n"
           "\n"
           "Each line is matched without its line break. With more than one FILE, output\n"
           "lines start with the file name. Exit status: 0 when a line was selected, 1 when\n"
           "none was, 2 after an error (a bad pattern, an unreadable file, a line where the\n"
           "match limit ran out).\n";
}

}  // namespace nemgrep
