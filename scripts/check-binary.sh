#!/usr/bin/env bash
# Checks a built nemch against the export list:
#  - it exports exactly the listed names (and, on Windows, at ordinal slot + 1);
#  - every export is a one-instruction stub jumping through its own table slot;
#  - it imports nothing but the system's libraries and nemcore;
#  - nemcore exports ownGetFeature alone.
# usage: check-binary.sh linux|windows <nemch> <nemcore> <exports.inc> <objdump>
set -euo pipefail
platform=$1 lib=$2 core=$3 list=$4 objdump=$5
fail=0
# Tools' output is read into variables first: a pipe into an early-exiting
# reader (grep -q) would fail the pipeline under pipefail.
err() { echo "FAIL: $*" >&2; fail=1; }

expected=$(sed -n 's/^NEMCH_EXPORT(\([0-9]*\), *\([A-Za-z0-9_]*\)).*/\1 \2/p' "$list")
expected_names=$(echo "$expected" | awk '{print $2}' | sort)
# Every slot is built: 46 exports, slots 0 to 45.
[ "$(echo "$expected" | awk '{print $1}' | sort -n | tr '\n' ' ')" = "$(seq 0 45 | tr '\n' ' ')" ] ||
  err "the export list does not fill the 46 slots"

if [ "$platform" = linux ]; then
  got=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
  [ "$got" = "$expected_names" ] || err "exported names differ:$(diff <(echo "$expected_names") <(echo "$got") || true)"
  headers=$("$objdump" -p "$lib")
  grep -q 'SONAME *libnemch.so.1' <<< "$headers" || err "no soname libnemch.so.1"
  needed=$(awk '/NEEDED/ {print $2}' <<< "$headers" | sort | tr '\n' ' ')
  [ "$needed" = "libc.so.6 libnemcore.so.1 " ] || err "needs more or other than libc and libnemcore: $needed"
  core_got=$(nm -D --defined-only "$core" | awk '{print $3}' | sort | tr '\n' ' ')
  [ "$core_got" = "ownGetFeature " ] || err "nemcore exports: $core_got"
else
  # Lines look like "[  10] nemsFindC_8u": ordinal minus the base, which is 1.
  headers=$("$objdump" -p "$lib")
  got=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<< "$headers" |
        sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \([A-Za-z0-9_]*\)$/\1 \2/p' | awk '{print $1 + 1, $2}' | sort -k2)
  grep -q 'Ordinal Base 1' <<< "$headers" || err "export ordinal base is not 1"
  want=$(echo "$expected" | awk '{print $1 + 1, $2}' | sort -k2)
  [ "$got" = "$want" ] || err "exports or ordinals differ:$(diff <(echo "$want") <(echo "$got") || true)"
  dlls=$(awk '/DLL Name:/ {print tolower($3)}' <<< "$headers" | sort -u | tr '\n' ' ')
  for d in $dlls; do
    case "$d" in kernel32.dll|msvcrt.dll|nemcore.dll|api-ms-win-*) ;; *) err "imports $d" ;; esac
  done
  # The PE linker drops an import nothing calls: nemcore is imported once a
  # family that asks the feature query is exported.
  if grep -q '^NEMCH_EXPORT(9, nemsFindCAny_8u)' "$list"; then
    echo "$dlls" | grep -q 'nemcore.dll' || err "does not import nemcore.dll ($dlls)"
  fi
  core_got=$("$objdump" -p "$core" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^[[:space:]]*\[ *[0-9]' | awk '{print $NF}' | tr '\n' ' ')
  [ "$core_got" = "ownGetFeature " ] || err "nemcore exports: $core_got"
fi

# Stubs: the first instruction of each export is jmp *slot(%rip) into the
# table at 8 * slot, and nothing but padding follows before the next symbol.
dis=$("$objdump" -d --no-show-raw-insn "$lib")
while read -r slot name; do
  body=$(awk -v n="<$name>:" '$2 == n {on=1; next} on && /^$/ {exit} on {print}' <<< "$dis")
  first=$(echo "$body" | head -n 1)
  off=$(printf '0x%x' $((slot * 8)))
  if [ "$slot" = 0 ]; then tgt='<nemchEntryTable>'; else tgt="<nemchEntryTable\\+$off>"; fi
  echo "$first" | grep -Eq "jmp +\*0x[0-9a-f]+\(%rip\) +# +[0-9a-f]+ $tgt" || err "$name: stub is '$first'"
  rest=$(echo "$body" | tail -n +2 | grep -Ev '(nop|int3|xchg +%ax,%ax|data16|cs nopw)' || true)
  [ -z "$rest" ] || err "$name: stub has more than one instruction: $rest"
done <<< "$expected"

[ $fail = 0 ] && echo "binary checks passed ($platform)"
exit $fail
