#!/bin/sh
# The real program where no display exists (a script, an SSH session) and
# with an argument it does not know: one line each, exit code 2, no window,
# no toolkit abort.
exe=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
out=$(env -i PATH=/usr/bin:/bin HOME=/nonexistent "$exe" 2>&1); code=$?
echo "$out"
[ "$code" -eq 2 ] || fail "no display: exit code $code"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "no display: not one line"
printf '%s' "$out" | grep -q velmora-monitor || fail "no display: the console monitor is not named"
out=$(env -i PATH=/usr/bin:/bin HOME=/nonexistent DISPLAY=:0 "$exe" --bogus 2>&1); code=$?
echo "$out"
[ "$code" -eq 2 ] || fail "unknown argument: exit code $code"
printf '%s' "$out" | grep -q "Usage: velmora" || fail "unknown argument: no usage line"
echo ok
