#!/usr/bin/env bash
# devhost --help lists every request under "Requests:", before the closing --help line.
set -euo pipefail
help=$("$1" --help)
requests=$(printf '%s\n' "$help" | sed -n '/Requests:$/,/^  devhost --help/p')
for r in products list plug unplug input dump poke fault delay reach button key sensor tables recorded; do
  printf '%s\n' "$requests" | grep -q "^  $r " || { echo "FAIL: \"$r\" is not listed under Requests:" >&2; printf '%s\n' "$help" >&2; exit 1; }
done
[ "$(printf '%s\n' "$help" | grep -c 'equests:')" -eq 1 ] || { echo "FAIL: more than one requests heading" >&2; exit 1; }
echo "devhost help: ok"
