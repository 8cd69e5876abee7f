#!/usr/bin/env bash
# The real window as a native Wayland client: Weston's headless backend (pixman
# renderer, its screenshot protocol enabled by --debug), no X server at all.
# Checks that the program chose Qt's wayland platform, created an xdg_toplevel
# titled Velmora and committed a buffer to it, then takes Weston's screenshot.
#
#   wayland-window-test.sh <velmora executable> <output folder>
#
# Writes wayland-window.png (the whole 1440 × 900 output).
set -euo pipefail
exe=$(readlink -f "$1")
out=$(mkdir -p "$2" && cd "$2" && pwd)
work=$(mktemp -d)
chmod 700 "$work"
weston_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in "$work"/*.log; do echo "== $f" >&2; tail -n 40 "$f" >&2; done; exit 1; }

socket="velmora-test-$$"
XDG_RUNTIME_DIR="$work" weston --backend=headless-backend.so --socket="$socket" --width=1440 --height=900 \
  --use-pixman --debug --idle-time=0 --shell=desktop-shell.so >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do [ -S "$work/$socket" ] && break; sleep 0.1; done
[ -S "$work/$socket" ] || fail "weston did not start"

home="$work/home"
mkdir -p "$home/.config/velmora"
printf '{\n  "language": "en",\n  "onboarding_seen": true,\n  "update_check_on_startup": false\n}\n' \
  >"$home/.config/velmora/config.json"
# WAYLAND_DEBUG=client: the protocol requests the window sends, for the checks below.
env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY="$socket" WAYLAND_DEBUG=client LANG=C.UTF-8 \
  ASAN_OPTIONS=detect_leaks=0 "$exe" >"$work/velmora.log" 2>&1 &
app_pid=$!

mapped=""
for _ in $(seq 600); do
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
  if grep -q 'xdg_toplevel@[0-9]*\.set_title("Velmora")' "$work/velmora.log" &&
     grep -q 'wl_surface@[0-9]*\.attach(wl_buffer@' "$work/velmora.log"; then
    mapped=yes
    break
  fi
  sleep 0.1
done
[ -n "$mapped" ] || fail "no Velmora toplevel with a buffer"
grep -q 'qt\.qpa\.xcb' "$work/velmora.log" && fail "the window went through X11"
echo "ok: the window is a Wayland xdg_toplevel with a buffer attached"

sleep 5  # a few polls reach the dashboard
(cd "$work" && XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY="$socket" timeout 20 weston-screenshooter >"$work/shot.log" 2>&1) ||
  fail "weston-screenshooter failed"
shot=$(ls "$work"/wayland-screenshot-*.png 2>/dev/null | head -n 1)
[ -n "$shot" ] || fail "no screenshot written"
mv "$shot" "$out/wayland-window.png"
size=$(identify -format '%w %h' "$out/wayland-window.png")
colours=$(convert "$out/wayland-window.png" -format '%k' info:)
[ "$size" = "1440 900" ] || fail "the screenshot is $size"
[ "$colours" -ge 64 ] || fail "the screenshot has only $colours colours"
echo "ok: $out/wayland-window.png ($size, $colours colours)"
