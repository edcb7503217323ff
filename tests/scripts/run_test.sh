#!/usr/bin/env bash
# scripts/run with stand-in programs beside the real device host: Ctrl-C (SIGINT to the script's whole
# process group, as a terminal sends it) reaches Dravik alone, the host stays until Hollifer has ended,
# Dravik's exit status is the script's, the cloud server runs beside it and ends with the run, and the
# script's temporary folder goes. Once on the desktop
# path and once on the virtual-display path (xvfb-run).
set -euo pipefail
source="$1"
devhost="$2"
cloudhost="$3"
signer="$4"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/log" ] && sed 's/^/  log: /' "$work/log" >&2; [ -f "$work/out" ] && sed 's/^/  out: /' "$work/out" >&2; exit 1; }

tree="$work/tree"
mkdir -p "$tree/scripts" "$work/build/dist" "$work/bin" "$work/tmp"
cp "$source/scripts/run" "$tree/scripts/run"
printf '#!/usr/bin/env bash\nexit 0\n' >"$tree/scripts/setup"
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/bin/cmake"
cp "$devhost" "$work/build/dist/devhost"
cp "$cloudhost" "$work/build/dist/cloudhost"
mkdir -p "$tree/cloudhost"
cp -R "$source/cloudhost/data" "$tree/cloudhost/data"
# The stand-in packages the script signs, the tool that signs them, and the tool that trusts its key
# (which notes what it got).
mkdir -p "$work/build/cloudhost"
printf 'updater' >"$work/build/cloudhost/standin-updater"
printf 'app' >"$work/build/cloudhost/standin-app"
cp "$signer" "$work/build/cloudhost/pyr-sign-update-packages"
cat >"$work/build/cloudhost/pyr-trust-update-key" <<'STUB'
#!/usr/bin/env bash
if [ "$1" = --remove ]; then echo "untrust: $(tail -n 1 "$2")" >>"$RUN_LOG"; else echo "trust: $(tail -n 1 "$1")" >>"$RUN_LOG"; fi
STUB
chmod +x "$work/build/cloudhost/pyr-trust-update-key"

# Dravik: starts Hollifer in a session of its own (as the real one does) and ends on TERM with the
# status the test asks for; it notes any INT it gets.
cat >"$work/build/dist/Dravik" <<'STUB'
#!/usr/bin/env bash
trap 'echo "Dravik: INT" >>"$RUN_LOG"' INT
trap 'echo "Dravik: TERM" >>"$RUN_LOG"; exit "${DRAVIK_STATUS:-0}"' TERM
echo "Dravik: started $*" >>"$RUN_LOG"
echo "Dravik: cloud $PYR_CLOUD_SERVER" >>"$RUN_LOG"
# The packages it is offered are signed, each for its file, product and version: the server hands out
# their signatures.
if (exec 3<>"/dev/tcp/127.0.0.1/${PYR_CLOUD_SERVER##*:}" && printf 'GET /files/Thalric_K5_0102.bin.minisig HTTP/1.0\r\n\r\n' >&3 && grep -qP 'trusted comment:.*\tfile:Thalric_K5_0102\.bin\tproduct:BRENX_2_BX5160_THK05_1\tversion:0102\t' <&3) 2>/dev/null; then
  echo "Dravik: signed packages" >>"$RUN_LOG"
fi
port=${PYR_CLOUD_SERVER##*:}
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "Dravik: cloud answers" >>"$RUN_LOG"; fi
DRAVIK_PID=$$ setsid "$(dirname "$0")/Hollifer" </dev/null &
while :; do sleep 0.05; done
STUB
# Hollifer: once Dravik is gone, reaches the device host (its restore) and ends. (Run by bash directly,
# so that its process is named Hollifer as the real one is.)
cat >"$work/build/dist/Hollifer" <<'STUB'
#!/bin/bash
trap 'echo "Hollifer: signal" >>"$RUN_LOG"; exit 1' INT TERM HUP
while kill -0 "$DRAVIK_PID" 2>/dev/null; do sleep 0.05; done
sleep 0.5
if "$(dirname "$0")/devhost" list >/dev/null 2>&1; then echo "Hollifer: restored on the host" >>"$RUN_LOG"
else echo "Hollifer: no host" >>"$RUN_LOG"; fi
STUB
chmod +x "$work/build/dist/"* "$work/bin/cmake" "$tree/scripts/"*

run_once() {  # $1: label; the environment says which path
  : >"$work/log"
  rm -rf "$work/tmp"/*
  # Job control, so that the script does not start with SIGINT ignored, as a job of a terminal would not.
  set -m
  PATH="$work/bin:$PATH" RUN_LOG="$work/log" PYR_BUILD_DIR="$work/build" TMPDIR="$work/tmp" DRAVIK_STATUS=3 \
    "$tree/scripts/run" /F >"$work/out" 2>&1 &
  local runner=$!  # a job of its own: its process group is its id
  for _ in $(seq 200); do grep -q 'Dravik: started' "$work/log" && break; sleep 0.05; done
  grep -q 'Dravik: started /F' "$work/log" || fail "$1: Dravik did not start with its arguments"
  sleep 0.3
  kill -INT -- "-$runner"  # the terminal's Ctrl-C, to the whole foreground group
  local status=0
  wait "$runner" || status=$?
  [ "$status" -eq 3 ] || fail "$1: the script ended with $status, not Dravik's 3"
  grep -q 'Dravik: TERM' "$work/log" || fail "$1: Dravik was not asked to end"
  ! grep -q 'Dravik: INT' "$work/log" || fail "$1: Dravik got the INT as well"
  grep -q 'Hollifer: restored on the host' "$work/log" || fail "$1: Hollifer's restore found no host"
  ! grep -q 'Hollifer: signal' "$work/log" || fail "$1: Hollifer was signalled"
  grep -q 'Hollifer has restored' "$work/out" || fail "$1: the script did not report the restore"
  grep -Eq 'Dravik: cloud http://127\.0\.0\.1:[0-9]+$' "$work/log" || fail "$1: Dravik was not pointed at the cloud server"
  grep -q 'Dravik: cloud answers' "$work/log" || fail "$1: the cloud server did not take connections"
  grep -q 'Dravik: signed packages' "$work/log" || fail "$1: the packages were not served with their signatures"
  grep -Eq '^trust: RW[A-Za-z0-9+/=]+$' "$work/log" || fail "$1: Dravik was not told the signing key"
  grep -qxF "untrust: $(sed -n 's/^trust: //p' "$work/log")" "$work/log" || fail "$1: the run's key stayed trusted"
  local port
  port=$(sed -n 's/^Dravik: cloud http:.*:\([0-9]*\)$/\1/p' "$work/log")
  ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || fail "$1: the cloud server outlived the run"
  [ -z "$(ls -A "$work/tmp")" ] || fail "$1: left behind: $(ls -A "$work/tmp")"
}

env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen bash -c "$(declare -f run_once fail); work='$work' tree='$tree'; run_once desktop"

# The look for a running Dravik works without a runtime folder in the environment, as on a machine without a
# login session (what it finds there is the machine's, so only its errors are checked).
look=$(sed -n '/^running_dravik() {/,/^}/p' "$source/scripts/run")
[ -n "$look" ] || fail "scripts/run has no running_dravik"
env -u XDG_RUNTIME_DIR bash -c "set -euo pipefail; $look; running_dravik || true" >/dev/null 2>"$work/look.err" ||
  fail "the look for a running Dravik failed without a runtime folder: $(cat "$work/look.err")"
[ ! -s "$work/look.err" ] || fail "the look for a running Dravik wrote: $(cat "$work/look.err")"

# While a Dravik of the user runs (its message socket in the runtime folder), a second run says so, starts
# nothing (no device host, no build) and prints no end line of a Dravik it did not run.
mkdir -p "$work/runtime/PYR." "$work/running"
printf '#!/bin/bash\nwhile :; do sleep 0.05; done\n' >"$work/running/Dravik"
chmod +x "$work/running/Dravik"
"$work/running/Dravik" &
running=$!
: >"$work/runtime/PYR./msg-$running.sock"
: >"$work/log"
status=0
PATH="$work/bin:$PATH" RUN_LOG="$work/log" PYR_BUILD_DIR="$work/build" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime" \
  timeout 20 "$tree/scripts/run" >"$work/out" 2>&1 || status=$?
kill "$running"
[ "$status" -eq 0 ] || fail "second run: ended with $status"
grep -q "Dravik runs already (process $running" "$work/out" || fail "second run: did not say that Dravik runs"
! grep -q 'Dravik has ended' "$work/out" || fail "second run: printed an end line"
! grep -q 'Device host on' "$work/out" || fail "second run: started a device host"
[ ! -s "$work/log" ] || fail "second run: started a Dravik"
if command -v xvfb-run >/dev/null; then
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM bash -c "$(declare -f run_once fail); work='$work' tree='$tree'; run_once virtual-display"
  grep -q 'virtual X display' "$work/out" || fail "the virtual-display path was not taken"
fi
echo "run: ok"
