#!/usr/bin/env bash
# scripts/setup with stand-ins for dpkg-query, apt-get, sudo and id: with everything installed it ends
# at once and calls neither apt-get nor sudo; otherwise it installs exactly what is missing.
set -euo pipefail
source="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stubs="$work/bin"
mkdir -p "$stubs"
log="$work/calls"
cat >"$stubs/dpkg-query" <<'STUB'
#!/usr/bin/env bash
pkg="${!#}"
for m in ${MISSING:-}; do [ "$m" = "$pkg" ] && { echo "dpkg-query: no packages found matching $pkg" >&2; exit 1; }; done
printf 'install ok installed'
STUB
for tool in apt-get sudo; do
  printf '#!/usr/bin/env bash\necho "%s $*" >>"%s"\n[ "%s" = sudo ] && exec "$@"\nexit 0\n' "$tool" "$log" "$tool" >"$stubs/$tool"
done
printf '#!/usr/bin/env bash\n[ "$1" = -u ] && { echo "${FAKE_UID:-1000}"; exit 0; }\nexec /usr/bin/id "$@"\n' >"$stubs/id"
chmod +x "$stubs"/*

fail() { echo "FAIL: $*" >&2; exit 1; }
run_setup() { : >"$log"; PATH="$stubs:$PATH" "$source/scripts/setup" >"$work/out" 2>&1; }

# Everything installed: nothing runs, nothing is printed.
MISSING="" run_setup || fail "setup failed with everything installed"
[ ! -s "$log" ] || fail "setup called: $(cat "$log")"
[ ! -s "$work/out" ] || fail "setup printed: $(cat "$work/out")"

# Two packages missing for a normal user: sudo apt-get installs just those two.
MISSING="xvfb libjsoncpp-dev" FAKE_UID=1000 run_setup || fail "setup failed with packages missing"
grep -q '^sudo apt-get update' "$log" || fail "no apt-get update through sudo: $(cat "$log")"
grep -q '^apt-get install .* libjsoncpp-dev xvfb$' "$log" || fail "wrong install line: $(cat "$log")"

# As root no sudo is asked for.
MISSING="xvfb" FAKE_UID=0 run_setup || fail "setup failed as root"
! grep -q '^sudo' "$log" || fail "root used sudo: $(cat "$log")"
grep -q '^apt-get install .* xvfb$' "$log" || fail "root did not install: $(cat "$log")"

# Every name is a real package: on this machine, set up by the same script, the real dpkg-query finds
# each of them installed.
: >"$log"
rm "$stubs/dpkg-query"
PATH="$stubs:$PATH" "$source/scripts/setup" >"$work/out" 2>&1 || fail "setup failed with the real dpkg-query"
[ ! -s "$log" ] || fail "a listed package is not installed (virtual or misspelt?): $(cat "$work/out")"
echo "setup: ok"
