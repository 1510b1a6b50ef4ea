#!/usr/bin/env python3
"""Runs the benchmark program twice and prints one table.

The first run lets glibc pick its functions as it does on this machine; the
second sets GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-AVX_Fast_Unaligned_Load,
-AVX512F,-AVX512VL so that glibc falls back to its 128-bit versions (SSE2, and
SSSE3 for memcpy and memmove), the like-for-like peers of this library's
128-bit kernels. -AVX2 alone leaves memcpy and memmove on their AVX versions,
and on processors with AVX-512 on their 512-bit ones, which need neither AVX2
nor fast unaligned AVX loads.
Every ratio is taken within one run: "ratio" from the first, "ratio SSE2"
from the second, which measures this library again beside the 128-bit peers
(the "nemch GB/s" column shows the first run).
The last line names the row with the worst ratio against the SSE2 column.
Benchmarks are named "<group>/<impl>/<size>" (see bench_util.h); impl "nemch"
is this library, impls starting with "glibc:" are glibc peers.

usage: run.py <nemch_bench> [--filter REGEX] [--min-time SECONDS] [--repetitions N]
              [--markdown FILE]
"""
import argparse
import json
import os
import subprocess
import sys

SSE2_TUNABLES = "glibc.cpu.hwcaps=-AVX2,-AVX_Fast_Unaligned_Load,-AVX512F,-AVX512VL"


def run(binary, env_extra, bench_filter, min_time, repetitions):
    env = dict(os.environ)
    env.update(env_extra)
    cmd = [binary, "--benchmark_format=json", f"--benchmark_min_time={min_time}"]
    if bench_filter:
        cmd.append(f"--benchmark_filter={bench_filter}")
    if repetitions > 1:
        # Repetitions in random order rather than back to back, so that a
        # burst of load from the neighbours does not spoil every repetition
        # of the same benchmark.
        cmd += [f"--benchmark_repetitions={repetitions}", "--benchmark_enable_random_interleaving=true"]
    out = subprocess.run(cmd, env=env, check=True, stdout=subprocess.PIPE).stdout
    results = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        group, impl, size = b["name"].rsplit("/", 2)
        key = (group, impl, int(size))
        # Repetitions keep their best: on a shared machine, the slow ones
        # measure the neighbours.
        results[key] = max(results.get(key, 0.0), b.get("bytes_per_second", 0.0) / 1e9)
    return results


def human(size):
    for unit, scale in (("MiB", 1 << 20), ("KiB", 1 << 10)):
        if size >= scale and size % scale == 0:
            return f"{size // scale} {unit}"
    return f"{size} B"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--filter", default="")
    ap.add_argument("--min-time", default="0.1")
    ap.add_argument("--markdown", default="")
    ap.add_argument("--repetitions", type=int, default=1,
                    help="runs of each benchmark; the table keeps the best")
    args = ap.parse_args()

    native = run(args.binary, {}, args.filter, args.min_time, args.repetitions)
    sse2 = run(args.binary, {"GLIBC_TUNABLES": SSE2_TUNABLES}, args.filter, args.min_time,
               args.repetitions)

    rows = []
    worst = None  # (ratio, group, size, peer) against the SSE2 column
    keys = sorted({(g, s) for (g, _, s) in native}, key=lambda k: (k[0], k[1]))
    for group, size in keys:
        ours = native.get((group, "nemch", size))
        if ours is None:
            continue
        for (g, impl, s), peer in sorted(native.items()):
            if g != group or s != size or impl == "nemch":
                continue
            row = [group, human(size), f"{ours:.2f}", impl, f"{peer:.2f}",
                   f"{ours / peer:.2f}x" if peer else "-"]
            if impl.startswith("glibc:"):
                p2 = sse2.get((g, impl, s), 0.0)
                ours2 = sse2.get((g, "nemch", s), 0.0)
                ratio2 = ours2 / p2 if p2 and ours2 else None
                row += [f"{p2:.2f}", f"{ratio2:.2f}x" if ratio2 else "-"]
                if ratio2 and (worst is None or ratio2 < worst[0]):
                    worst = (ratio2, group, human(size), impl)
            else:
                row += ["", ""]
            rows.append(row)

    head = ["group", "size", "nemch GB/s", "peer", "peer GB/s", "ratio",
            "peer SSE2 GB/s", "ratio SSE2"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    if worst:
        lines += ["", f"Worst ratio against the SSE2 column: {worst[0]:.2f}x "
                      f"({worst[1]}, {worst[2]}, {worst[3]})"]
    table = "\n".join(lines)
    print(table)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(table + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
