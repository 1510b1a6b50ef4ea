#!/usr/bin/env bash
# Runs every fuzz target of a build for a bounded time, seeded from fuzz/corpus/<target>.
# The expected targets are the fuzz/fuzz_*.cpp sources: one that was not built
# fails the run before any fuzzing starts, so a target that silently dropped
# out of the build cannot pass as "nothing to fuzz". One input that runs longer
# than FUZZ_UNIT_TIMEOUT seconds (120 by default) fails the run: every search
# is bounded by its match limit, so such an input is a fault, and it would
# otherwise hold the run long past its time.
set -euo pipefail
build=$1 seconds=${2:-60} unit_timeout=${FUZZ_UNIT_TIMEOUT:-120}
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob

expected=()
for src in "$root"/fuzz/fuzz_*.cpp; do
  expected+=("$(basename "$src" .cpp)")
done
[ ${#expected[@]} -gt 0 ] || { echo "fuzz-smoke: no fuzz/fuzz_*.cpp sources found" >&2; exit 1; }

missing=()
for name in "${expected[@]}"; do
  [ -x "$build/bin/$name" ] || missing+=("$name")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fuzz-smoke: not built in $build/bin: ${missing[*]}" >&2
  exit 1
fi

for name in "${expected[@]}"; do
  work="$build/corpus/$name"
  artifacts="$build/artifacts/$name/"
  mkdir -p "$work" "$artifacts"
  seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  echo "== $name for ${seconds}s"
  "$build/bin/$name" -max_total_time="$seconds" -timeout="$unit_timeout" -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$work" "${seeds[@]}"
done
echo "fuzz-smoke: ${#expected[@]} targets ran for ${seconds}s each"
