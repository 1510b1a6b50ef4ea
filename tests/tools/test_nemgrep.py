#!/usr/bin/env python3
"""Runs the built nemgrep on small files and checks its output and exit status.

usage: test_nemgrep.py [--runner=CMD] [--windows] NEMGREP

--runner runs the program through CMD (wine for the Windows build). --windows
leaves out what a Windows command line cannot carry: an empty argument (Wine
drops it) and arguments that are not valid UTF-8.
"""
import os
import random
import re
import shlex
import subprocess
import sys
import tempfile

FILES = {
    "poem.txt": b"The cat sat on the mat.\nA dog barked at the cat.\nNothing here.\n"
                b"cat, cat and CAT\n",
    "other.txt": b"no felines\nconcatenate\n",
    "nolf.txt": b"first line\nlast cat without a line break",
    "crlf.txt": b"cat\r\nmouse\r\n",
    "empty.txt": b"",
    "blank.txt": b"\n\nx\n\n",
    "binary.txt": b"a\x00cat\xff\xfe\nplain\n",
    "dates.txt": b"Released 2018-04-07, patched 2019-12-31.\nno date\n\nsee 2020-02-29\n",
    "mixed.txt": "caf\u00e9 au lait\nna\u00efve\n".encode(),
    "long.txt": b"short\n" + b"a" * 3000 + b"x\nlast x\n",
    "many.txt": b"a" * 300 + b"\n",
}

# name, arguments, standard input (None: none), expected standard output,
# expected exit status, regular expression the standard error must match
# (None: must be empty), whether the case needs POSIX arguments.
FIXED_CASES = [
    ("fixed match", ["-F", "cat", "poem.txt"], None,
     b"The cat sat on the mat.\nA dog barked at the cat.\ncat, cat and CAT\n", 0, None, False),
    ("fixed no match", ["-F", "zebra", "poem.txt"], None, b"", 1, None, False),
    ("fixed caseless", ["-Fi", "CAT", "other.txt", "poem.txt"], None,
     b"other.txt:concatenate\npoem.txt:The cat sat on the mat.\npoem.txt:A dog barked at the cat.\n"
     b"poem.txt:cat, cat and CAT\n", 0, None, False),
    ("line numbers", ["-F", "-n", "cat", "poem.txt"], None,
     b"1:The cat sat on the mat.\n2:A dog barked at the cat.\n4:cat, cat and CAT\n", 0, None, False),
    ("count per file", ["-F", "-c", "cat", "poem.txt", "other.txt", "empty.txt"], None,
     b"poem.txt:3\nother.txt:1\nempty.txt:0\n", 0, None, False),
    ("count inverted", ["-Fcv", "cat", "poem.txt"], None, b"1\n", 0, None, False),
    ("inverted", ["-F", "-v", "-n", "cat", "poem.txt"], None, b"3:Nothing here.\n", 0, None, False),
    ("only matching", ["-F", "-o", "-n", "cat", "poem.txt"], None,
     b"1:cat\n2:cat\n4:cat\n4:cat\n", 0, None, False),
    ("only matching caseless keeps the text", ["-F", "-o", "-i", "cat", "poem.txt"], None,
     b"cat\ncat\ncat\ncat\nCAT\n", 0, None, False),
    ("only matching, non-overlapping", ["-F", "-o", "aa"], b"aaaaa\n", b"aa\naa\n", 0, None, False),
    ("only matching inverted prints nothing", ["-F", "-o", "-v", "cat", "poem.txt"], None, b"", 0, None, False),
    ("last line without a line break", ["-F", "cat", "nolf.txt"], None,
     b"last cat without a line break\n", 0, None, False),
    ("carriage returns are part of the line", ["-F", "cat", "crlf.txt"], None, b"cat\r\n", 0, None, False),
    ("empty file", ["-F", "cat", "empty.txt"], None, b"", 1, None, False),
    ("empty lines", ["-F", "-c", "x", "blank.txt"], None, b"1\n", 0, None, False),
    ("empty pattern selects every line", ["-F", "-n", "", "blank.txt"], None,
     b"1:\n2:\n3:x\n4:\n", 0, None, True),
    ("bytes pass through", ["-F", "cat", "binary.txt"], None, b"a\x00cat\xff\xfe\n", 0, None, False),
    ("standard input", ["-F", "b"], b"abc\nxyz\nb", b"abc\nb\n", 0, None, False),
    ("dash is standard input", ["-F", "-c", "b", "-", "other.txt"], b"b\n",
     b"(standard input):1\nother.txt:0\n", 0, None, False),
    ("options after operands", ["cat", "poem.txt", "-F", "-c"], None, b"3\n", 0, None, False),
    ("double dash ends options", ["-F", "--", "-v", "-"], b"a-v\nb\n", b"a-v\n", 0, None, False),
    ("long options", ["--fixed-strings", "--count", "--ignore-case", "CAT", "poem.txt"], None,
     b"3\n", 0, None, False),
    ("unreadable file is named, the others are searched", ["-F", "cat", "missing.txt", "other.txt"], None,
     b"other.txt:concatenate\n", 2, r"^nemgrep: missing\.txt: .+\n$", False),
    ("directory", ["-F", "cat", "."], None, b"", 2, r"^nemgrep: \.: .+\n$", False),
    ("unknown option", ["-q", "cat"], None, b"", 2, r"unknown option -- 'q'\nUsage: nemgrep", False),
    ("unknown long option", ["--colour", "cat"], None, b"", 2, r"unknown option '--colour'", False),
    ("no pattern", ["-F"], None, b"", 2, r"no pattern given", False),
    ("match limit needs a number", ["--match-limit", "ten", "x"], None, b"", 2, r"invalid match limit 'ten'", False),
    ("match limit out of range", ["--match-limit=2147483648", "x"], None, b"", 2, r"invalid match limit", False),
    ("replace needs a template", ["x", "--replace"], None, b"", 2, r"'--replace' needs an argument", False),
    ("help", ["--help"], None, None, 0, None, False),
    ("version", ["--version"], None, None, 0, None, False),
]

# Regular expressions: groups, -o, --replace, options, the match limit.
REGEX_CASES = [
    ("groups select lines", ["-n", r"(\d{4})-(\d\d)-(\d\d)", "dates.txt"], None,
     b"1:Released 2018-04-07, patched 2019-12-31.\n4:see 2020-02-29\n", 0, None, False),
    ("only matching prints whole matches", ["-o", r"(\d{4})-(\d\d)", "dates.txt"], None,
     b"2018-04\n2019-12\n2020-02\n", 0, None, False),
    ("replace with groups", ["--replace", "$3.$2.$1", r"(\d{4})-(\d\d)-(\d\d)", "dates.txt"], None,
     b"Released 07.04.2018, patched 31.12.2019.\nsee 29.02.2020\n", 0, None, False),
    ("replace: backslashes", ["--replace", r"\<$&\>\\\$1", r"(\d)\d+", "dates.txt"], None,
     b"Released <2018>2-<04>0-<07>0, patched <2019>2-<12>1-<31>3.\nsee <2020>2-<02>0-<29>2\n", 0, None, False),
    ("replace: a group the pattern lacks inserts nothing", ["--replace", "[$2]", r"(\d)\d{3}", "dates.txt"],
     None, b"Released []-04-07, patched []-12-31.\nsee []-02-29\n", 0, None, False),
    ("replace an empty line", ["-n", "--replace", "(empty)", "^$", "dates.txt"], None, b"3:(empty)\n", 0, None, False),
    ("replace with -v prints the other lines as they are", ["-v", "--replace", "X", r"\d", "dates.txt"], None,
     b"no date\n\n", 0, None, False),
    ("empty matches are not printed by -o", ["-o", "x*", "dates.txt"], None, b"", 0, None, False),
    ("count ignores -o and --replace", ["-c", "-o", "--replace", "X", r"\d", "dates.txt"], None, b"2\n", 0, None, False),
    ("many matches in one line", ["-c", "-o", "a", "many.txt"], None, b"1\n", 0, None, False),
    ("every one of many matches", ["-o", "a", "many.txt"], None, b"a\n" * 300, 0, None, False),
    ("replacement longer than the line", ["--replace", "<$&$&$&>", "a", "many.txt"], None,
     b"<aaa>" * 300 + b"\n", 0, None, False),
    ("caseless", ["-i", "-o", "RELEASED|PATCHED", "dates.txt"], None, b"Released\npatched\n", 0, None, False),
    ("inline caseless group", ["-o", "(?i:RELEASED)", "dates.txt"], None, b"Released\n", 0, None, False),
    ("extended syntax", ["-x", "-o", "e l  # a comment\nea sed", "dates.txt"], None, b"eleased\n", 0, None, False),
    ("quoted text", ["-o", r"\Q-04-\E\d", "dates.txt"], None, b"-04-0\n", 0, None, False),
    ("characters, not bytes", ["-o", "na.ve", "mixed.txt"], None, "na\u00efve\n".encode(), 0, None, False),
    ("by bytes, start positions fall inside characters", ["--bytes", "-c", r"a?\xA9", "mixed.txt"], None,
     b"1\n", 0, None, False),
    ("by characters they do not", ["-c", r"a?\xA9", "mixed.txt"], None, b"0\n", 1, None, False),
    ("fixed string replaced", ["-F", "--replace", "[$&]", "--", "-04-", "dates.txt"], None,
     b"Released 2018[-04-]07, patched 2019-12-31.\n", 0, None, False),
    ("fixed string caseless replaced", ["-F", "-i", "--replace", "($&)", "RELEASED 2", "dates.txt"], None,
     b"(Released 2)018-04-07, patched 2019-12-31.\n", 0, None, False),
    ("the match limit is reported with file and line, the search goes on",
     ["-n", "[a-z]*x", "long.txt", "poem.txt"], None, b"long.txt:3:last x\n", 2,
     r"^nemgrep: long\.txt:2: match limit reached \(StatusRegExpMatchLimit\); line skipped\n$", False),
    ("a higher limit lets the line through", ["-c", "--match-limit", "100000", "[a-z]*x", "long.txt"], None,
     b"2\n", 0, None, False),
    ("a limit of zero stops every search", ["--match-limit=0", "c.t", "poem.txt"], None, b"", 2,
     r"^nemgrep: poem\.txt:1: match limit.*\nnemgrep: poem\.txt:2: match limit.*\n"
     r"nemgrep: poem\.txt:4: match limit[^\n]*\n$", False),
    ("bad template", ["--replace", "$x", "a", "poem.txt"], None, b"", 2,
     r"bad replacement template \(StatusRegExpBadReference\)", False),
]

# Patterns the compiler refuses: the message names the error and its offset,
# and the caret stands under the offending byte.
BAD_PATTERNS = [
    ("a(b", "StatusRegExpBadSyntax", 3),
    ("ab)", "StatusRegExpBadSyntax", 2),
    ("a{3,2}", "StatusRegExpBadQuantifier", 2),
    ("*a", "StatusRegExpBadQuantifier", 0),
    ("[z-a]", "StatusRegExpBadClass", 3),
    ("x\\p{Foo}", "StatusRegExpBadEscape", 4),
    ("(a)\\2", "StatusRegExpBadReference", 4),
    ("\u00e9\u00e9(", "StatusRegExpBadSyntax", 5),  # the caret counts characters, not bytes
]


class Runner:
    def __init__(self, program, runner, workdir):
        self.program = program
        self.runner = shlex.split(runner) if runner else []
        self.workdir = workdir
        self.failures = 0

    def run(self, args, stdin):
        p = subprocess.run(self.runner + [self.program] + args, cwd=self.workdir,
                           input=stdin if stdin is not None else b"",
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        # Standard error is a text stream: on Windows its lines end in CR LF.
        return p.stdout, p.returncode, p.stderr.decode("utf-8", "replace").replace("\r\n", "\n")

    def fail(self, name, message):
        self.failures += 1
        print(f"FAIL {name}: {message}")

    def check(self, name, args, stdin, want_out, want_rc, want_err):
        out, rc, err = self.run(args, stdin)
        ok = True
        if want_out is not None and out != want_out:
            self.fail(name, f"stdout {out!r}, expected {want_out!r}")
            ok = False
        if rc != want_rc:
            self.fail(name, f"exit status {rc}, expected {want_rc} (stderr {err!r})")
            ok = False
        if want_err is None and err:
            self.fail(name, f"unexpected stderr {err!r}")
            ok = False
        elif want_err is not None and not re.search(want_err, err):
            self.fail(name, f"stderr {err!r} does not match {want_err!r}")
            ok = False
        return ok, out, err


def check_bad_patterns(r):
    for pattern, status, offset in BAD_PATTERNS:
        name = f"bad pattern {pattern!r}"
        ok, _, err = r.check(name, [pattern, "poem.txt"], None, b"", 2, rf"\b{status}\b")
        if not ok:
            continue
        if f"offset {offset}:" not in err:
            r.fail(name, f"offset {offset} not named in {err!r}")
        lines = err.splitlines()
        # The pattern, then the caret under the character at the offset.
        shown = [i for i, l in enumerate(lines) if l == "  " + pattern]
        if not shown or shown[0] + 1 >= len(lines):
            r.fail(name, f"pattern not shown in {err!r}")
            continue
        column = len(pattern.encode("utf-8")[:offset].decode("utf-8"))
        if lines[shown[0] + 1] != "  " + " " * column + "^":
            r.fail(name, f"caret line {lines[shown[0] + 1]!r}, expected the caret at column {column}")


def check_help_and_version(r):
    out, rc, _ = r.run(["--help"], None)
    if not out.startswith(b"Usage: nemgrep") or b"--replace TEMPLATE" not in out:
        r.fail("help", f"unexpected text {out[:80]!r}")
    out, rc, _ = r.run(["--version"], None)
    if not re.match(rb"nemgrep, on .+ 2018\.0\.3 \(r58644\)", out):
        r.fail("version", f"unexpected text {out!r}")


def check_random_fixed(r, rounds, ascii_needles):
    """Line selection, counting, numbering and -o against a plain model, on
    random texts over a small alphabet (so that matches and line breaks are
    frequent) with random lengths of line."""
    rng = random.Random(20180403)
    path = os.path.join(r.workdir, "random.txt")
    for k in range(rounds):
        text = bytes(rng.choice(b"ab\n\x00\xc3") for _ in range(rng.randrange(0, 400)))
        needle = bytes(rng.choice(b"ab" if ascii_needles else b"ab\xc3")
                       for _ in range(rng.randrange(1, 4)))
        with open(path, "wb") as f:
            f.write(text)
        lines = text.split(b"\n")
        if text.endswith(b"\n") or not text:
            lines.pop()
        selected = [(i + 1, l) for i, l in enumerate(lines) if needle in l]
        want_n = b"".join(b"%d:%s\n" % (i, l) for i, l in selected)
        want_o = b""
        for l in lines:
            pos = l.find(needle)
            while pos >= 0:
                want_o += needle + b"\n"
                pos = l.find(needle, pos + len(needle))
        rc = 0 if selected else 1
        name = f"random text {k} (needle {needle!r})"
        # Arguments may be bytes: the needle need not be valid UTF-8.
        r.check(name + " -n", ["-F", "-n", needle, "random.txt"], None, want_n, rc, None)
        r.check(name + " -c", ["-F", "-c", needle, "random.txt"], None, b"%d\n" % len(selected), rc, None)
        r.check(name + " -o", ["-F", "-o", needle, "random.txt"], None, want_o, rc, None)


# Patterns whose literals the prefilter finds in less plain places, compared
# with Python's engine (bytes patterns: ASCII classes and case folding, as here).
TRICKY_TEXT = (b"Sherlock Holmes and Dr. Watson\nholmes, HOLMES; Holmes!\ncolour color colr\n"
               b"abcabc abab aab\na|b (x) [y] {z}\npipe|here and a.b or axb\nACE ace Ace\n"
               b"12-34 1234 12.34\nnothing to see\n" + "caf\u00e9 cr\u00e8me\n".encode())
TRICKY_PATTERNS = [
    "Holmes", "(?i:holmes)", "(?i)sherlock", "Holmes|Watson", "(Sher|Hol)[a-z]+", "H(?:olmes|OLMES)",
    "colou?r", "col(ou)?r", "(abc)?abab", "a{2}b", "(?:ab){2}", "(ab)+c", "a\\|b", "[|]here",
    "a[b|c]", "\\(x\\)", "\\[y\\]|\\{z\\}", "a.b", "a\\.b", "[.]b", "[Hh]olmes", "[HW][a-z]+s",
    "\\bace\\b", "(?=abc)a", "(?!abc)ab", "x(?#a comment)\\)", "(?<=a)b", "(?<!a)b", "\\x48olmes",
    "\\d+-\\d+", "\\d{2}\\.\\d{2}", "1(2|3)4", "^ACE", "ace$", "(Holmes|Watson)[,;!]",
    "[,;]\\s+[A-Z]+", "e\\x73", "(a|b|c){3}", "[)]", "a(?:b|c)+d?", "caf\u00e9", "cr\u00e8+me",
    "[Ss]herlock\\s+[Hh]olmes", "(?:Dr|Mr)\\. [A-Z]", "[^a-z ]+s", "o(?i:L)o",
]


def python_lines(text):
    lines = text.split(b"\n")
    if text.endswith(b"\n") or not text:
        lines.pop()
    return lines


def compare_with_python(r, pattern, caseless, text, filename):
    """Selected lines (-n), matches (-o) and replacement (--replace) of one
    pattern over one text, against Python's re on the same lines."""
    path = os.path.join(r.workdir, filename)
    with open(path, "wb") as f:
        f.write(text)
    pat = pattern.encode()
    rx = re.compile(pat, re.IGNORECASE if caseless else 0)
    opts = ["-i"] if caseless else []
    lines = python_lines(text)
    name = f"{pattern!r}{' -i' if caseless else ''} on {filename}"
    selected = [(i + 1, l) for i, l in enumerate(lines) if rx.search(l)]
    rc = 0 if selected else 1
    r.check(name + " -n", opts + ["-n", pat, filename], None,
            b"".join(b"%d:%s\n" % (i, l) for i, l in selected), rc, None)
    found = [m for l in lines for m in rx.finditer(l)]
    if any(m.end() == m.start() for m in found):
        return  # empty matches: the two engines step on differently after them
    r.check(name + " -o", opts + ["-o", pat, filename], None,
            b"".join(m.group(0) + b"\n" for m in found), rc, None)
    template, group = (b"<$1>", 1) if rx.groups else (b"<$&>", 0)
    want = b"".join(rx.sub(lambda m: b"<" + (m.group(group) or b"") + b">", l) + b"\n"
                    for _, l in selected)
    r.check(name + " --replace", opts + ["--replace", template, pat, filename], None, want, rc, None)


def random_pattern(rng, depth=0):
    """A small pattern over a, b, c whose meaning is the same in both engines:
    no back-references, no repeated groups (whose empty iterations the two
    treat differently), no lazy repeats of dots or shorthands (which merge
    with a neighbour into a greedy repeat)."""
    alts = []
    for _ in range(rng.choice([1, 1, 1, 2, 3])):
        seq = ""
        for _ in range(rng.randint(1, 4)):
            x = rng.random()
            if x < 0.45:
                atom, plain = rng.choice("abcA"), True
            elif x < 0.57:
                atom, plain = rng.choice(["[ab]", "[^a]", "[a-c]", "[bc ]", "[.]", "\\.", "[1b]"]), True
            elif x < 0.64:
                atom, plain = ".", False
            elif x < 0.70:
                atom, plain = rng.choice(["\\d", "\\s", "\\w", "\\W"]), False
            elif x < 0.78 and depth < 2:
                atom, plain = rng.choice(["(", "(?:"]) + random_pattern(rng, depth + 1) + ")", None
            else:
                atom, plain = rng.choice(["\\b", "b", "c"]), None
            if plain is not None and rng.random() < 0.35:
                quants = ["?", "*", "+", "{2}", "{1,3}", "{0,2}"]
                if plain:
                    quants += ["+?", "??", "*?", "{1,2}?"]
                atom += rng.choice(quants)
            seq += atom
        alts.append(seq)
    p = "|".join(alts)
    if depth == 0:
        p = rng.choice(["", "", "", "^"]) + p + rng.choice(["", "", "", "$"])
    return p


def check_random_regex(r, rounds):
    rng = random.Random(58644)
    for k in range(rounds):
        text = b"\n".join(bytes(rng.choice(b"abcAB 1.") for _ in range(rng.randrange(0, 24)))
                          for _ in range(rng.randrange(1, 12))) + b"\n"
        compare_with_python(r, random_pattern(rng), rng.random() < 0.3, text, "random-regex.txt")


def main():
    args = sys.argv[1:]
    runner = ""
    windows = False
    while args and args[0].startswith("--"):
        a = args.pop(0)
        if a.startswith("--runner="):
            runner = a[len("--runner="):]
        elif a == "--windows":
            windows = True
        else:
            print(f"unknown argument {a}")
            return 2
    program = os.path.abspath(args[0])
    with tempfile.TemporaryDirectory() as work:
        for name, data in FILES.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        r = Runner(program, runner, work)
        for name, argv, stdin, out, rc, err, posix_only in FIXED_CASES:
            if not (posix_only and windows):
                r.check(name, argv, stdin, out, rc, err)
        for name, argv, stdin, out, rc, err, posix_only in REGEX_CASES:
            if not (posix_only and windows):
                r.check(name, argv, stdin, out, rc, err)
        check_bad_patterns(r)
        check_help_and_version(r)
        # Under Wine every run of the program costs a good part of a second:
        # the comparisons are fewer there.
        check_random_fixed(r, 20 if windows else 60, windows)
        for pattern in TRICKY_PATTERNS:
            compare_with_python(r, pattern, False, TRICKY_TEXT, "tricky.txt")
            if not windows:
                compare_with_python(r, pattern, True, TRICKY_TEXT, "tricky.txt")
        check_random_regex(r, 20 if windows else 120)
    if r.failures:
        print(f"{r.failures} failure(s)")
        return 1
    print("all nemgrep cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
