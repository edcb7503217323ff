#!/usr/bin/env bash
# devhost --help lists every request under "Requests:", before the closing --help line, and the host products.
set -euo pipefail
help=$("$1" --help)
requests=$(sed -n '/Requests:$/,/^  devhost --help/p' <<<"$help")
for r in products list plug unplug input dump poke fault delay reach button key sensor tables recorded; do
  grep -q "^  $r " <<<"$requests" || { echo "FAIL: \"$r\" is not listed under Requests:" >&2; echo "$help" >&2; exit 1; }
done
[ "$(grep -c 'equests:' <<<"$help")" -eq 1 ] || { echo "FAIL: more than one requests heading" >&2; exit 1; }
# The host products are named, each as "products" lists it.
for p in $("$1" products | grep '^host-'); do
  grep -q "^  $p$" <<<"$help" || { echo "FAIL: host product $p is not in the help" >&2; echo "$help" >&2; exit 1; }
done
echo "devhost help: ok"
