#!/usr/bin/env bash
# Regenerates the Unicode tables from the character database and fails on any
# difference from the committed files.
set -euo pipefail
cd "$(dirname "$0")/.."
ucd=${NEMCH_UCD:-../shared/ucd-5.1}
if [ ! -d "$ucd" ]; then
  echo "check-unicode: the Unicode 5.1 data ($ucd) is not here; the tables were not checked." >&2
  exit 0
fi
if [ ! -f tools/gen_unicode.py ]; then
  echo "check-unicode: no generator yet; nothing to check."
  exit 0
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
python3 tools/gen_unicode.py "$ucd" "$out"
diff -ru src/regexp/unicode "$out" && echo "check-unicode: tables match the generator"
