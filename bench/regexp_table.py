#!/usr/bin/env python3
"""Runs the regular-expression benchmark program and prints one markdown table.

Each row runs in one process per engine, with a time-out, so that a peer that
crashes, overflows its stack or backtracks for ever on one row costs only that
result. std::regex gets a 1 GiB stack: its recursive matcher overflows the
usual 8 MiB on long matches. The others run with the stack they are given.

Throughput is MB/s (10^6 bytes of haystack per second); compile rows show the
time of one compile plus one search in microseconds. Each ratio is nemch
against that peer (above 1: nemch is faster), measured in the same run. In
Unicode rows the PCRE2 JIT runs with and without PCRE2_MATCH_INVALID_UTF and
keeps its faster variant (marked * where that is the invalid-UTF one). Counts:
nemch's against PCRE2's interpreter (rebar's expectation where PCRE2 fails);
a peer whose count differs from PCRE2's is named in the notes.

usage: regexp_table.py <nemch_bench_regexp> [--filter REGEX] [--min-time SECONDS]
                       [--repetitions N] [--timeout SECONDS] [--markdown FILE]
                       [--data DIR]
"""
import argparse
import json
import math
import os
import re
import resource
import subprocess
import sys
import tempfile

PEERS = [("pcre2-interp", "PCRE2 interp", 1.0), ("pcre2-jit", "PCRE2 JIT", 0.5), ("re2", "RE2", None),
         ("boost", "Boost", None), ("std::regex", "std::regex", 10.0)]


def big_stack():
    resource.setrlimit(resource.RLIMIT_STACK, (1 << 30, resource.getrlimit(resource.RLIMIT_STACK)[1]))


def run(binary, bench_filter, args, engine, timeout):
    """Runs the benchmarks matching bench_filter; returns (results, failure)."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        cmd = [binary, f"--benchmark_filter={bench_filter}", f"--benchmark_min_time={args.min_time}",
               f"--benchmark_out={out.name}", "--benchmark_out_format=json"]
        if args.repetitions > 1:
            cmd.append(f"--benchmark_repetitions={args.repetitions}")
        try:
            proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout,
                                  preexec_fn=big_stack if engine == "std::regex" else None)
        except subprocess.TimeoutExpired:
            return {}, f"no result within {timeout} s"
        if proc.returncode != 0:
            return {}, f"crashed (exit status {proc.returncode})"
        with open(out.name) as f:
            text = f.read()
        if not text:
            return {}, "no benchmark ran"
        data = json.loads(text)
    results = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate":
            continue
        row, eng, size = b["name"].rsplit("/", 2)
        key = (row, eng)
        if b.get("error_occurred"):
            results[key] = {"error": b.get("error_message", "error")}
            continue
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
        r = {"mbps": b.get("bytes_per_second", 0.0) / 1e6, "us": b["real_time"] * scale,
             "count": int(b.get("count", -1)), "prefix": int(b.get("prefix", 0)), "size": int(size)}
        old = results.get(key)
        # Repetitions keep their best: on a shared machine the slow ones measure the neighbours.
        if old is None or "error" in old or r["us"] < old["us"]:
            results[key] = r
    return results, None


def ere_escape(text):
    """Escapes text for the POSIX extended expressions of --benchmark_filter."""
    return "".join("\\" + c if c in ".[]()*+?{}|^$\\" else c for c in text)


def load_rows(data):
    rows = []
    for name in ("patterns.tsv", "patterns-sherlock.tsv"):
        path = os.path.join(data, name)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            head = f.readline().rstrip("\n").split("\t")
            for line in f:
                rows.append(dict(zip(head, line.rstrip("\n").split("\t"))))
    return rows


def fmt(v):
    if v >= 100:
        return f"{v:.0f}"
    if v >= 10:
        return f"{v:.1f}"
    return f"{v:.2f}"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--filter", default="", help="only rows whose name matches this regex")
    ap.add_argument("--min-time", default="0.2")
    ap.add_argument("--repetitions", type=int, default=1, help="runs of each benchmark; the table keeps the best")
    ap.add_argument("--timeout", type=int, default=120, help="seconds one engine may take on one row")
    ap.add_argument("--markdown", default="")
    ap.add_argument("--data", default=os.path.join(here, "..", "..", "shared", "bench-data"))
    args = ap.parse_args()

    listed = subprocess.run([args.binary, "--benchmark_list_tests"], check=True, stdout=subprocess.PIPE,
                            text=True).stdout.split()
    names = set()
    for n in listed:
        row, eng, _ = n.rsplit("/", 2)
        if not args.filter or re.search(args.filter, row):
            names.add((row, eng))
    results = {}
    for row, engine in sorted(names):
        pattern = "^" + ere_escape(row) + "/" + ere_escape(engine) + "/[0-9]+$"
        one, failure = run(args.binary, pattern, args, engine, args.timeout)
        results.update(one)
        if failure is not None:
            results[(row, engine)] = {"error": failure}

    def best_pcre2(row, mode):
        """The faster of the mode's variants, and whether it is the invalid-UTF one."""
        plain, inv = results.get((row, mode)), results.get((row, mode + "-invalid-utf"))
        if inv and "error" not in inv and (not plain or "error" in plain or inv["us"] < plain["us"]):
            return inv, True
        return plain, False

    lines = []
    head = ["row", "model", "nemch"]
    for _, title, _ in PEERS:
        head += [title, "ratio"]
    head += ["count nemch", "count PCRE2", "note"]
    lines.append("| " + " | ".join(head) + " |")
    lines.append("|" + "---|" * len(head))
    ratios = {key: [] for key, _, _ in PEERS}
    notes = []
    mismatches = []
    absent = []
    for meta in load_rows(args.data):
        row = meta["name"]
        if args.filter and not re.search(args.filter, row):
            continue
        if meta["haystack"].startswith("ABSENT:"):
            absent.append(row)
            continue
        if (row, "nemch") not in names:
            continue
        compile_row = meta["model"] == "compile"
        ours = results.get((row, "nemch"))
        cells = [row.replace("curated/", "").replace("imported/", ""), meta["model"]]

        def value(r):
            if r is None:
                return "—"
            if "error" in r:
                if r["error"] not in notes:
                    notes.append(r["error"])
                return f"err{notes.index(r['error']) + 1}"
            return fmt(r["us"]) + " µs" if compile_row else fmt(r["mbps"])

        cells.append(value(ours))
        row_notes = []
        for key, title, _ in PEERS:
            invalid = False
            if key.startswith("pcre2"):
                peer, invalid = best_pcre2(row, key)
            else:
                peer = results.get((row, key))
            text = value(peer)
            if invalid:
                text += "*"
            if peer and "error" not in peer and peer.get("prefix"):
                row_notes.append(f"std::regex over the first {peer['prefix'] // 1024} KiB")
            ratio = "—"
            if ours and peer and "error" not in ours and "error" not in peer:
                r = peer["us"] / ours["us"] if compile_row else ours["mbps"] / peer["mbps"]
                ratio = f"{r:.2f}x"
                ratios[key].append(r)
            cells += [text, ratio]
        oc = ours.get("count") if ours and "error" not in ours else None
        interp = results.get((row, "pcre2-interp"))
        pc = interp.get("count") if interp and "error" not in interp else None
        expected = int(meta["expected_count"]) if meta.get("expected_count", "").lstrip("-").isdigit() else None
        cells.append("—" if oc is None else str(oc))
        if pc is None and expected is not None:
            cells.append(f"({expected} rebar)")
            ref = expected
        else:
            cells.append("—" if pc is None else str(pc))
            ref = pc
        if oc is not None and ref is not None and oc != ref:
            row_notes.insert(0, "count differs")
            mismatches.append(f"{row}: nemch {oc}, {'PCRE2' if pc is not None else 'rebar'} {ref}")
        for key, title, _ in PEERS:
            peer = best_pcre2(row, key)[0] if key.startswith("pcre2") else results.get((row, key))
            if (key != "std::regex" and key != "pcre2-interp" and pc is not None and peer and "error" not in peer
                    and peer["count"] != pc):
                row_notes.append(f"{title} counts {peer['count']}")
        cells.append("; ".join(row_notes))
        lines.append("| " + " | ".join(cells) + " |")

    out = ["\n".join(lines), ""]
    summary = ["| peer | rows | geometric mean of ratio | target | rows at target |", "|---|---|---|---|---|"]
    for key, title, target in PEERS:
        rs = ratios[key]
        if not rs:
            continue
        gm = math.exp(sum(math.log(r) for r in rs) / len(rs))
        at = f"{sum(1 for r in rs if r >= target)} of {len(rs)}" if target else ""
        summary.append(f"| {title} | {len(rs)} | {gm:.2f}x | {f'>= {target}x' if target else ''} | {at} |")
    out += ["\n".join(summary), ""]
    if notes:
        out.append("Errors: " + "; ".join(f"err{i + 1}: {n}" for i, n in enumerate(notes)))
    if mismatches:
        out.append("Count differences: " + "; ".join(mismatches))
    if absent:
        out.append("Not run (haystack absent from the data): " + ", ".join(absent))
    out.append("* PCRE2 with PCRE2_MATCH_INVALID_UTF (faster in that mode on that row).")
    table = "\n".join(out)
    print(table)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(table + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
