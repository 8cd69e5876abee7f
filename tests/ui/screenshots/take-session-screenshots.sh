#!/usr/bin/env bash
# The live frame-time graph during a stutter and the Sessions page of the
# session that was recorded meanwhile, from the real velmora program under
# Xvfb, fed by the stand-in game (fake_frame_feeder: an FPS drop 16 s in, a
# stutter 27 s in). Two programs run side by side, one with the graph in
# frame-time mode and one in FPS mode; the first one's Sessions page is taken
# once the game has ended and the session is closed. Runs as root (sandbox.sh).
#
#   take-session-screenshots.sh <velmora executable> <fake_frame_feeder> <output folder>
#
# Writes live-graph-frametime.png, live-graph-fps.png (1280 × 1000) and
# session-view.png (1280 × 1000).
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then echo "skipped: the sandbox needs root"; exit 77; fi
exe=$(readlink -f "$1")
feeder=$(readlink -f "$2")
out=$3
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$(cd "$here/../../fixtures" && pwd)
. "$here/shot-lib.sh"
own_x_sockets "$@"
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks the display number itself (-displayfd), so that runs at the same
# moment never share one.
start_display() {  # home
  local fifo="$1/displayfd" number
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1440x1100x24 -nolisten tcp -noreset 3>"$fifo" >"$1/xvfb.log" 2>&1 &
  echo $! >"$1/xvfb.pid"
  read -r -t 60 number <"$fifo" || { echo "Xvfb did not start" >&2; exit 1; }
  echo ":$number"
}

run_variant() {  # name, live_graph_fps
  local home="$work/$1" d
  mkdir -p "$home/.config/velmora" "$home/run" && chmod 700 "$home/run"
  printf '{\n  "theme": "dark",\n  "language": "en",\n  "onboarding_seen": true,\n  "update_check_on_startup": false,\n  "live_graph_fps": %s,\n  "live_graph_window_s": 30\n}\n' \
    "$2" >"$home/.config/velmora/config.json"
  d=$(start_display "$home")
  pids+=("$(cat "$home/xvfb.pid")")
  echo "$d" >"$home/display"
  env -i PATH="$here/bin:/usr/bin:/bin" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$home/run" DISPLAY="$d" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 LANG=C.UTF-8 \
    unshare -m -n "$here/sandbox.sh" "$fixtures" "$home" sh -c '
      (sleep 3; exec "$1" --duration 45) >"$2/feeder.log" 2>&1 &
      exec "$3"' sh "$feeder" "$home" "$exe" >"$home/velmora.log" 2>&1 &
  pids+=($!)
  echo $! >"$home/pid"
}

window_of() {  # home
  local d wid
  d=$(cat "$1/display")
  wid=$(wait_window "$d" "$(cat "$1/pid")" "$1" "$(basename "$1")") || exit 1
  DISPLAY=$d xdotool windowsize "$wid" 1280 1000
  echo "$wid"
}

grab() {  # home, window, png
  grab_painted "$(cat "$1/display")" "$2" "$3" "1280 1000" "$1"
}

run_variant ft false
run_variant fps true
w_ft=$(window_of "$work/ft")
w_fps=$(window_of "$work/fps")
# The stutter plays 27 s into the game, which starts 3 s after the program.
sleep 33
status=0
grab "$work/ft" "$w_ft" "$out/live-graph-frametime.png" || status=1
grab "$work/fps" "$w_fps" "$out/live-graph-fps.png" || status=1
# The game ends after 45 s; the session closes 15 s later.
index="$work/ft/.config/velmora/sessions/index.json"
for _ in $(seq 400); do [ -f "$index" ] && break; sleep 0.1; done
[ -f "$index" ] || { echo "FAIL the session was never closed" >&2; show_logs "$work/ft"; exit 1; }
d=$(cat "$work/ft/display")
# The sidebar's "Sessions" entry (under History; y in px of the 1280 × 1000 window).
DISPLAY=$d xdotool mousemove --window "$w_ft" 110 "${SESSIONS_Y:-540}" click 1
sleep 3
grab "$work/ft" "$w_ft" "$out/session-view.png" || status=1
for v in ft fps; do stop_program "$(cat "$work/$v/pid")" "$work/$v" "$v" || status=1; done
exit $status
