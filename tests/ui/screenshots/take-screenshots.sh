#!/usr/bin/env bash
# Screenshots of the real velmora program under Xvfb, in both themes and both
# languages, chosen the way a user chooses them: config.json in a fresh user
# folder. The collector reads real-machine captures: as root the program runs
# in its own mount and network namespaces (sandbox.sh) with /sys/class rebuilt
# from the AMD desktop hwmon tree and a wired Ethernet capture, and `ping` is a
# stand-in printing plausible round trips; vkcube, with the frame probe on,
# plays the game on a second display. Nothing leaves the machine.
#
#   take-screenshots.sh <velmora executable> <output folder>
#
# Writes velmora-<theme>-<lang>.png and fails when a picture is not the
# window's size (1280 × 760) or is nearly blank (too few distinct colours).
set -euo pipefail
exe=$(readlink -f "$1")
out=$2
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$(cd "$here/../../fixtures" && pwd)
. "$here/shot-lib.sh"
own_x_sockets "$@"
mkdir -p "$out"
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  for p in $xvfb_pid; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Two displays of our own: the window's, and the game's (so that the game's
# window never covers ours in the picture). Xvfb picks each number itself
# (-displayfd), so tests running at the same time never share or race for one.
# -noreset: the variants take turns on one display, and a server resetting as one
# variant's window goes would break the next one's connection.
start_xvfb() {
  local fifo="$work/displayfd.$1"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp -noreset 3>"$fifo" >>"$work/xvfb.log" 2>&1 &
  xvfb_pid="$xvfb_pid $!"
  local number
  read -r -t 60 number <"$fifo" || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  echo ":$number" >"$work/display.$1"
}
start_xvfb window
start_xvfb game
display=$(cat "$work/display.window")
game_display=$(cat "$work/display.game")

# The program in its sandbox: fixture sensors and network when we may mount.
run_velmora() {
  local home=$1
  local -a env_vars=(PATH="$here/bin:/usr/bin:/bin" HOME="$home" XDG_CONFIG_HOME="$home/.config"
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" DISPLAY="$display"
    QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 LANG=C.UTF-8 SANDBOX_GAME_DISPLAY="$game_display")
  mkdir -p "$home/run" && chmod 700 "$home/run"
  # The user's one-time set-up of the frame probe, in this user folder.
  env -i "${env_vars[@]}" "$exe" --install-probe >"$home/install-probe.log" 2>&1 || true
  if [ "$(id -u)" -eq 0 ]; then
    env -i "${env_vars[@]}" unshare -m -n "$here/sandbox.sh" "$fixtures" "$home" "$exe" >"$home/velmora.log" 2>&1 &
  else
    env -i "${env_vars[@]}" "$exe" >"$home/velmora.log" 2>&1 &
  fi
  app_pid=$!
}

status=0
for theme in dark light; do
  for lang in pt en; do
    home="$work/$theme-$lang"
    mkdir -p "$home/.config/velmora"
    printf '{\n  "theme": "%s",\n  "language": "%s",\n  "onboarding_seen": true,\n  "update_check_on_startup": false\n}\n' \
      "$theme" "$lang" >"$home/.config/velmora/config.json"
    run_velmora "$home"
    if wid=$(wait_window "$display" "$app_pid" "$home" "$theme/$lang"); then
      sleep 6  # the game starts and a few polls of the collector reach the dashboard
      grab_painted "$display" "$wid" "$out/velmora-$theme-$lang.png" "1280 760" "$home" || status=1
    else
      status=1
    fi
    stop_program "$app_pid" "$home" "$theme/$lang" || status=1
    stop_game "$home"
    app_pid=""
  done
done
exit $status
