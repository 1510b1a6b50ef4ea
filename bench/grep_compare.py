#!/usr/bin/env python3
"""Times whole runs of `nemgrep -c` against GNU `grep -c -P` and `grep -c -E`.

Each row is one pattern over one haystack of ../shared/bench-data; every
program runs several times and keeps its best wall time (process start
included, as a user sees it). The counts of matching lines must agree: rows
where they do not are marked, and the script fails when a count of grep -P
differs (grep -E is POSIX, so only its line counts are compared too; they
agree on every pattern here). Both greps run with LC_ALL=C, where their
classes and case folding are ASCII, as the engine's are.

usage: grep_compare.py NEMGREP [--data DIR] [--runs N] [--markdown FILE] [--json FILE]
"""
import argparse
import json
import os
import subprocess
import sys
import time

# haystack (relative to the data folder), pattern, options for both tools:
# patterns of the rebar sets in bench-data (patterns.tsv, patterns-sherlock.tsv)
ROWS = [
    # literals
    ("haystacks/opensubtitles/en-sampled.txt", "Sherlock Holmes", []),
    ("haystacks/opensubtitles/en-sampled.txt", "Sherlock Holmes", ["-i"]),
    ("haystacks/opensubtitles/ru-sampled.txt", "Шерлок Холмс", []),
    ("haystacks/opensubtitles/zh-sampled.txt", "夏洛克·福尔摩斯", []),
    ("haystacks/sherlock.txt", "zqj", []),
    ("haystacks/sherlock.txt", "the", []),
    # alternations of literals
    ("haystacks/opensubtitles/en-sampled.txt",
     "Sherlock Holmes|John Watson|Irene Adler|Inspector Lestrade|Professor Moriarty", []),
    ("haystacks/sherlock.txt", "Sherlock|Holmes|Watson|Irene|Adler|John|Baker", ["-i"]),
    # classes, repeats and anchors
    ("haystacks/sherlock.txt", "Sher[a-z]+|Hol[a-z]+", []),
    ("haystacks/sherlock.txt", r"\w+\s+Holmes", []),
    ("haystacks/sherlock.txt", r"Holmes.{0,25}Watson|Watson.{0,25}Holmes", []),
    ("haystacks/sherlock.txt", r"[a-zA-Z]+ing", []),
    ("haystacks/sherlock.txt", r"\s[a-zA-Z]{0,12}ing\s", []),
    ("haystacks/sherlock.txt", r"[\"'][^\"']{0,30}[?!.][\"']", []),
    ("haystacks/opensubtitles/en-sampled.txt", r"[A-Za-z]{8,13}", []),
    ("haystacks/opensubtitles/en-sampled.txt", r"\b[0-9A-Za-z_]{12,}\b", []),
    ("haystacks/wild/UnicodeData-15.0.0.txt",
     r"^([A-Z0-9]+);([^;]+);([^;]+);([0-9]+);([^;]+);([^;]*);([0-9]*);([0-9]*);([-0-9/]*);([YN]);"
     r"([^;]*);([^;]*);([^;]*);([^;]*);([^;]*)$", []),
    ("haystacks/wild/unstructured-to-json.log",
     r"^([^ ]+ [^ ]+) ([DIWEF])[1234]: ((?:(?:\[[^\]]*?\]|\([^\)]*?\)): )*)(.*?) \{([^\}]*)\}$", []),
]


def best_time(cmd, runs, env):
    best, out = None, None
    for _ in range(runs):
        t0 = time.perf_counter()
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        t = time.perf_counter() - t0
        if p.returncode not in (0, 1):
            raise RuntimeError(f"{cmd[0]} failed ({p.returncode}): {p.stderr.decode(errors='replace')}")
        best = t if best is None else min(best, t)
        out = p.stdout.decode().strip()
    return best, int(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("nemgrep")
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--data", default=os.path.join(here, "..", "..", "shared", "bench-data"))
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--markdown", default="")
    ap.add_argument("--json", default="")
    args = ap.parse_args()

    if not os.path.isdir(args.data):
        print(f"grep_compare: no benchmark data at {args.data}; nothing timed")
        if args.json:
            with open(args.json, "w") as f:
                json.dump([], f)
        return 0
    env = dict(os.environ, LC_ALL="C")
    rows, results, bad = [], [], 0
    for haystack, pattern, opts in ROWS:
        path = os.path.join(args.data, haystack)
        if not os.path.exists(path):
            continue
        ours, n_ours = best_time([args.nemgrep, "-c", *opts, pattern, path], args.runs, env)
        pcre, n_pcre = best_time(["grep", "-c", "-P", *opts, pattern, path], args.runs, env)
        ere, n_ere = best_time(["grep", "-c", "-E", *opts, pattern, path], args.runs, env)
        same = n_ours == n_pcre == n_ere
        bad += n_ours != n_pcre
        size = os.path.getsize(path)
        shown = pattern.replace("|", "\\|")
        rows.append([os.path.basename(haystack), f"`{shown}`" + (" -i" if opts else ""),
                     str(n_ours) + ("" if same else f" (-P {n_pcre}, -E {n_ere})"),
                     f"{ours * 1e3:.1f}", f"{pcre * 1e3:.1f}", f"{pcre / ours:.2f}x",
                     f"{ere * 1e3:.1f}", f"{ere / ours:.2f}x"])
        results.append({"haystack": haystack, "pattern": pattern, "options": opts, "bytes": size,
                        "lines": n_ours, "nemgrep_s": ours, "grep_P_s": pcre, "grep_E_s": ere})

    head = ["haystack", "pattern", "lines", "nemgrep ms", "grep -P ms", "ratio -P",
            "grep -E ms", "ratio -E"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    table = "\n".join(lines)
    print(table)
    print(f"\nbest of {args.runs} whole runs each; ratio = grep's time / nemgrep's time "
          "(above 1: nemgrep is faster)")
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(table + "\n")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    if bad:
        print(f"grep_compare: {bad} row(s) where nemgrep's count differs from grep -P's", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
