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
        check_bad_patterns(r)
        check_help_and_version(r)
        check_random_fixed(r, 60, windows)
    if r.failures:
        print(f"{r.failures} failure(s)")
        return 1
    print("all nemgrep cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
