#!/usr/bin/env bash
# Runs a command on a private Xvfb of its own (the server picks a free display itself, so parallel
# runs never race for one), then stops the server. The command's status is the script's.
set -euo pipefail
fifo_dir=$(mktemp -d)
trap 'rm -rf "$fifo_dir"; [ -n "${server:-}" ] && kill "$server" 2>/dev/null; wait 2>/dev/null || true' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$fifo_dir/display" 2>/dev/null &
server=$!
read -r display <"$fifo_dir/display"
status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"
