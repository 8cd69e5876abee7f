#!/usr/bin/env bash
# The console with an offline diagnosis that names its cause with evidence,
# and the Sensors page, from the real velmora program under Xvfb, in both
# themes and both languages. As in take-game-screenshots.sh the stand-in game
# (fake_frame_feeder) plays an FPS drop 16 s into its script; here the
# machine's /proc/pressure/io is replaced, inside the sandbox's own mount
# namespace, by the figures of a disk-stalled host for the drop's six seconds
# (some 78.81 %, full 63.64 %: the /proc/pressure/io of detent issue 2085), so
# the offline analyser has a cause to find. /sys/class is the AMD desktop
# hwmon tree and a wired Ethernet capture (sandbox.sh). Root only (mount
# namespaces); nothing leaves the machine.
#
#   take-diagnosis-screenshots.sh <velmora executable> <fake_frame_feeder> <output folder>
#
# Writes diagnosis-<theme>-<lang>.png (the console right after the drop's
# answer) and sensors-<theme>-<lang>.png (the Sensors page), 1280 × 760.
set -euo pipefail
exe=$(readlink -f "$1")
feeder=$(readlink -f "$2")
out=$3
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$(cd "$here/../../fixtures" && pwd)
. "$here/shot-lib.sh"
mkdir -p "$out"
out=$(cd "$out" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the pressure file is replaced in a mount namespace of our own, which needs root" >&2
  exit 0
fi
own_x_sockets "$@"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

game_delay=6
# The sidebar's Sensors entry, in window coordinates (the third entry under MONITORING).
sensors_x=${SENSORS_X:-110}
sensors_y=${SENSORS_Y:-${SENSORS_Y_DEFAULT:-330}}

# Every X client call has a deadline: on a machine shared with other
# screenshot runs an X server can stall, and a call would wait on it forever.
x() { timeout 10 env "$@"; }

grab() {  # display, window id, png; the variant's home is $home of the caller
  grab_painted "$1" "$2" "$3" "1280 760" "$home"
}

run_variant() {  # theme, language, attempt
  local theme=$1 lang=$2 home="$work/$1-$2-$3" rc=0
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done  # an earlier attempt's
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT  # this variant's own processes
  mkdir -p "$home/.config/velmora" "$home/run" && chmod 700 "$home/run"
  printf '{\n  "theme": "%s",\n  "language": "%s",\n  "onboarding_seen": true,\n  "update_check_on_startup": false\n}\n' \
    "$theme" "$lang" >"$home/.config/velmora/config.json"
  local fifo="$home/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp -noreset 3>"$fifo" >"$home/xvfb.log" 2>&1 &
  pids+=($!)
  local number display
  read -r -t 60 number <"$fifo" || { echo "FAIL $theme/$lang: Xvfb did not start" >&2; return 1; }
  display=":$number"
  env -i PATH="$here/bin:/usr/bin:/bin" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
    ASAN_OPTIONS=detect_leaks=0 LANG=C.UTF-8 \
    unshare -m -n "$here/sandbox.sh" "$fixtures" "$home" sh -c '
      cp /proc/pressure/io "$2/psi-io"
      cp "$2/psi-io" "$2/psi-io-idle"
      mount --bind "$2/psi-io" /proc/pressure/io
      total=$(sed -n "s/^some .*total=\([0-9]*\)/\1/p" "$2/psi-io-idle")
      full=$(sed -n "s/^full .*total=\([0-9]*\)/\1/p" "$2/psi-io-idle")
      (sleep "$3"; exec "$1" --duration 60) >"$2/feeder.log" 2>&1 &
      (sleep $(($3 + 16))
       printf "some avg10=78.81 avg60=40.12 avg300=12.40 total=%s\nfull avg10=63.64 avg60=31.90 avg300=9.85 total=%s\n" \
         $((total + 4728600)) $((full + 3818400)) >"$2/psi-io"
       sleep 6
       cat "$2/psi-io-idle" >"$2/psi-io") &
      exec "$4"' sh "$feeder" "$home" "$game_delay" "$exe" >"$home/velmora.log" 2>&1 &
  pids+=($!)
  local app=$! wid
  wid=$(wait_window "$display" "$app" "$home" "$theme/$lang") || return 1
  local history="$home/.config/velmora/analysis_history.json"
  for _ in $(seq 900); do
    [ -f "$history" ] && grep -q '"fps_drop"' "$history" && break
    sleep 0.1
  done
  grep -q '"fps_drop"' "$history" 2>/dev/null || { echo "FAIL $theme/$lang: no answer to the drop" >&2; show_logs "$home"; return 1; }
  sleep 1
  grab "$display" "$wid" "$out/diagnosis-$theme-$lang.png" || rc=1
  x DISPLAY="$display" xdotool mousemove --window "$wid" "$sensors_x" "$sensors_y" click 1 || rc=1
  sleep 3  # a few polls reach the page
  grab "$display" "$wid" "$out/sensors-$theme-$lang.png" || rc=1
  stop_program "$app" "$home" "$theme/$lang" || rc=1
  return $rc
}

status=0
vpids=()
for theme in dark light; do
  for lang in pt en; do
    # Four X servers and four windows start at once; on a loaded machine one
    # of them can lose its X connection before a picture is taken. That
    # variant runs once more from scratch; a second failure is a failure.
    { run_variant "$theme" "$lang" 1 || { echo "retrying $theme/$lang once" >&2; run_variant "$theme" "$lang" 2; }; } &
    vpids+=($!)
  done
done
for p in "${vpids[@]}"; do wait "$p" || status=1; done
exit $status
