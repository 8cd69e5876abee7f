#!/usr/bin/env bash
# The window in the states a user reaches by hand, under Xvfb, inside a
# network namespace of its own (nothing leaves the machine; the ping test then
# gets no reply, as on a dead line):
#
#   take-truth-screenshots.sh <truth_shots executable> <velmora executable> <output folder>
set -euo pipefail
shots=$(readlink -f "$1")
exe=$(readlink -f "$2")
out=$(mkdir -p "$3" && cd "$3" && pwd)
. "$(cd "$(dirname "$0")" && pwd)/shot-lib.sh"
own_x_sockets "$@"
work=$(mktemp -d)
pids=""
cleanup() { for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

xvfb() {  # <name> <geometry>: starts an X server, prints its display
  local fifo="$work/fd.$1"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp -noreset 3>"$fifo" >>"$work/xvfb.log" 2>&1 &
  pids="$pids $!"
  local n
  read -r -t 60 n <"$fifo"
  echo ":$n"
}

# As root the window also gets a /dev/shm of its own: no frame ring of a game
# elsewhere on the machine reaches these pictures.
private=-n
[ "$(id -u)" -ne 0 ] || private="-n -m"

# <display> <home> <scene> <picture> [extra environment...]
shot() {
  local display=$1 home=$2 scene=$3 picture=$4
  shift 4
  mkdir -p "$home/run" && chmod 700 "$home/run"
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$home/run" DISPLAY="$display" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 LANG=C.UTF-8 "$@" \
    unshare $private sh -c 'ip link set lo up; [ "$(id -u)" -ne 0 ] || mount -t tmpfs tmpfs /dev/shm || exit 1
      exec "$0" "$1" "$2"' "$shots" "$scene" "$out/$picture" >"$home/log" 2>&1 ||
    { echo "FAIL $picture" >&2; cat "$home/log" >&2; return 1; }
  echo "$out/$picture"
}

config() {  # <home> <theme> <lang>
  mkdir -p "$1/.config/velmora"
  printf '{"theme": "%s", "language": "%s", "onboarding_seen": true, "update_check_on_startup": false}\n' "$2" "$3" \
    >"$1/.config/velmora/config.json"
}

big=$(xvfb big 1440x900x24)
small=$(xvfb small 1000x640x24)
hd=$(xvfb hd 1920x1080x24)

for pair in dark-pt light-en dark-en light-pt; do
  theme=${pair%-*} lang=${pair#*-}
  h="$work/save-$pair"; config "$h" "$theme" "$lang"
  # The store's temporary file cannot be made: a folder stands in its place.
  mkdir -p "$h/.config/velmora/config.tmp/occupied"
  shot "$big" "$h" failed-save "settings-failed-save-$pair.png"

  h="$work/dash-$pair"; config "$h" "$theme" "$lang"
  env -i HOME="$h" XDG_DATA_HOME="$h/.local/share" "$exe" --install-probe >/dev/null 2>&1 || true
  shot "$small" "$h" dashboard "dashboard-1000x640-probe-installed-$pair.png"

  h="$work/ping-$pair"; config "$h" "$theme" "$lang"
  shot "$big" "$h" ping "ping-no-reply-$pair.png"
done
h="$work/scale"; config "$h" dark pt
shot "$hd" "$h" screen "scale2-1920x1080-dark-pt.png" QT_SCALE_FACTOR=2
h="$work/scale-en"; config "$h" light en
shot "$hd" "$h" screen "scale2-1920x1080-light-en.png" QT_SCALE_FACTOR=2
for pair in dark-pt light-en; do
  h="$work/tour-$pair"; config "$h" "${pair%-*}" "${pair#*-}"
  sed -i 's/"onboarding_seen": true/"onboarding_seen": false/' "$h/.config/velmora/config.json"
  shot "$big" "$h" tour "tour-no-compositor-$pair.png"
done
h="$work/dialog"; config "$h" dark pt
shot "$big" "$h" file-dialog "qt-file-dialog-pt.png"
