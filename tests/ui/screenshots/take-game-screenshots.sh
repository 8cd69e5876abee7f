#!/usr/bin/env bash
# The dashboard during a game, from the real velmora program under Xvfb, in
# both themes and both languages: a stand-in game (fake_frame_feeder) writes a
# real frame ring with an FPS drop and then a stutter; with no API key and no
# network the controller hands both to the offline analyser, whose answers land
# in the console. Each picture is taken once both answers are in the analysis
# history, at the window's first size (1280 × 760) and at its minimum
# (1000 × 640).
#
# As root every variant runs in its own mount and network namespaces
# (sandbox.sh: /sys/class rebuilt from the AMD desktop hwmon tree and a wired
# Ethernet capture; a private /dev/shm so that no other ring on the machine is
# seen) and the four run at once; otherwise one after another. `ping` is a
# stand-in printing plausible round trips. Nothing leaves the machine.
#
#   take-game-screenshots.sh <velmora executable> <fake_frame_feeder> <output folder>
#
# Writes, per theme and language:
#   game-<theme>-<lang>-<1280x760|1000x640>.png         after both answers
#   game-<theme>-<lang>-1280x760-drop.png               the console scrolled back to the drop's answer
#   game-<theme>-<lang>-1280x760-lows.png               the lows card's tooltip (per-frame lows; 1280 × 840)
#   game-<theme>-<lang>-<1280x760|1000x640>-nogame.png  before the game: the probe's help
#   game-<theme>-<lang>-<1280x760|1000x640>-cards.png   the cards scrolled into view (the per-frame lows)
#   game-<theme>-<lang>-1280x760-ended[-cards].png      after the game ended: its figures gone
# Fails when an answer never came, a picture is not the asked size, or it is
# nearly blank.
set -euo pipefail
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
  if [ -f "$work/xvfb.pids" ]; then
    while read -r p; do kill "$p" 2>/dev/null || true; done <"$work/xvfb.pids"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own for each variant: windows on one screen would cover
# each other in the grabs. Xvfb picks each number itself (-displayfd): variants
# started at the same moment never race for one.
start_display() {
  local fifo number
  fifo=$(mktemp -u "$work/displayfd.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp -noreset 3>"$fifo" >>"$work/xvfb.log" 2>&1 &
  echo $! >>"$work/xvfb.pids"  # called in a subshell: the pid goes through a file
  read -r -t 60 number <"$fifo" || { echo "Xvfb did not start" >&2; exit 1; }
  echo ":$number"
}

# One variant: the game and the program side by side in their sandbox. The
# stand-in game runs for 60 s and then ends by itself. The program's pid goes
# to $started: called in this shell, the program is its child, whose end
# `wait` can judge.
start_variant() {
  local home=$1 display=$2
  local -a env_vars=(PATH="$here/bin:/usr/bin:/bin" HOME="$home" XDG_CONFIG_HOME="$home/.config"
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" DISPLAY="$display"
    QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 LANG=C.UTF-8)
  mkdir -p "$home/run" && chmod 700 "$home/run"
  if [ "$(id -u)" -eq 0 ]; then
    # sandbox.sh rebuilds /sys/class from the captures and gives a private
    # /dev/shm, which the stand-in game and the program share.
    env -i "${env_vars[@]}" unshare -m -n "$here/sandbox.sh" "$fixtures" "$home" sh -c '
      (sleep "$3"; exec "$1" --duration 60) >"$2/feeder.log" 2>&1 &
      exec "$4"' sh "$feeder" "$home" "$game_delay" "$exe" >"$home/velmora.log" 2>&1 &
  else
    env -i "${env_vars[@]}" sh -c '(sleep "$3"; exec "$1" --duration 60) >"$2/feeder.log" 2>&1 & shift 3; exec "$@"' \
      sh "$feeder" "$home" "$game_delay" "$exe" >"$home/velmora.log" 2>&1 &
  fi
  started=$!
}

grab() {  # display, window id, png, expected "w h"; the variant's home is $home of the caller
  grab_painted "$@" "$home"
}

# Waits for the variant's window (its id goes to <home>/wid) and takes the
# picture from before the game: the probe's help in place of the RTSS aids.
first_look() {
  local name=$1 home=$2 display=$3 wid
  wid=$(wait_window "$display" "$4" "$home" "$name") || return 1
  echo "$wid" >"$home/wid"
  sleep 2
  local rc=0
  grab "$display" "$wid" "$out/game-$name-1280x760-nogame.png" "1280 760" || rc=1
  DISPLAY=$display xdotool windowsize "$wid" 1000 640
  sleep 1
  grab "$display" "$wid" "$out/game-$name-1000x640-nogame.png" "1000 640" || rc=1
  DISPLAY=$display xdotool windowsize "$wid" 1280 760
  return $rc
}

# Waits for both answers, then takes the pictures of the game.
finish_variant() {
  local name=$1 home=$2 display=$3
  local history="$home/.config/velmora/analysis_history.json" rc=0 wid
  [ -f "$home/wid" ] || return 1
  wid=$(cat "$home/wid")
  # The drop comes 16 s and the stutter 27 s into the game's script.
  for _ in $(seq 500); do
    if [ -f "$history" ] && grep -q '"fps_drop"' "$history" && grep -q '"hitch"' "$history"; then break; fi
    sleep 0.1
  done
  if ! { [ -f "$history" ] && grep -q '"fps_drop"' "$history" && grep -q '"hitch"' "$history"; }; then
    echo "FAIL $name: the offline answers to the drop and the hitch never came" >&2
    show_logs "$home"; return 1
  fi
  sleep 1  # the answer's console line and the next poll reach the screen
  grab "$display" "$wid" "$out/game-$name-1280x760.png" "1280 760" || rc=1
  # The pointer on the lows card: its tooltip with the per-frame lows.
  # Tooltips show on the active window only; with no window manager the input
  # focus makes it active. The tooltip is a window of its own and runs past
  # the window's lower edge: the grab is the screen's, the window and 80 px below.
  DISPLAY=$display xdotool windowfocus "$wid" mousemove --window "$wid" 370 700 sleep 0.3 mousemove --window "$wid" 380 712
  sleep 2
  local geo
  geo=$(DISPLAY=$display xdotool getwindowgeometry --shell "$wid" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print "+" x "+" y}')
  DISPLAY=$display xwd -silent -root | convert xwd:- -crop "1280x840$geo" +repage "$out/game-$name-1280x760-lows.png"
  echo "ok $out/game-$name-1280x760-lows.png"
  # The console scrolled back to the answer to the drop, as a user would.
  DISPLAY=$display xdotool mousemove --window "$wid" 1050 420 click --repeat "$drop_clicks" --delay 30 4
  sleep 0.5
  grab "$display" "$wid" "$out/game-$name-1280x760-drop.png" "1280 760" || rc=1
  # The cards scrolled into view: the lows card with its per-frame figures.
  cards "$display" "$wid" "$out/game-$name-1280x760-cards.png" "1280 760" 530 12 || rc=1
  DISPLAY=$display xdotool windowsize "$wid" 1000 640
  sleep 1
  DISPLAY=$display xdotool mousemove --window "$wid" 840 380 click --repeat 40 --delay 10 5
  sleep 1
  grab "$display" "$wid" "$out/game-$name-1000x640.png" "1000 640" || rc=1
  cards "$display" "$wid" "$out/game-$name-1000x640-cards.png" "1000 640" 450 7 || rc=1
  DISPLAY=$display xdotool windowsize "$wid" 1280 760
  return $rc
}

# The dashboard's cards scrolled into view, the picture taken, scrolled back.
cards() {  # display, window id, png, expected "w h", x of the pointer over the cards, wheel clicks
  local display=$1 wid=$2 rc=0
  DISPLAY=$display xdotool mousemove --window "$wid" "$5" 450 click --repeat "$6" --delay 20 5
  sleep 1
  grab "$display" "$wid" "$3" "$4" || rc=1
  DISPLAY=$display xdotool click --repeat "$6" --delay 20 4
  return $rc
}

# The game ends by itself: once its ring is gone (seen through the program's
# own /dev/shm, or after the game's 60 s) and a poll later, its figures must
# be gone too.
ended_look() {
  local name=$1 home=$2 display=$3 rc=0 wid
  [ -f "$home/wid" ] || return 1
  wid=$(cat "$home/wid")
  local shm="/proc/$4/root/dev/shm"
  for _ in $(seq 600); do
    ls "$shm" 2>/dev/null | grep -q '^velmora-frames-' || break
    sleep 0.1
  done
  sleep 2
  grab "$display" "$wid" "$out/game-$name-1280x760-ended.png" "1280 760" || rc=1
  cards "$display" "$wid" "$out/game-$name-1280x760-ended-cards.png" "1280 760" 530 12 || rc=1
  return $rc
}

variants=(dark-pt dark-en light-pt light-en)
drop_clicks=${DROP_CLICKS:-6}
game_delay=8  # s: the window shows the probe's help before the game starts
declare -A pid_of display_of
status=0
run_one() {
  local v=$1 home="$work/$1"
  mkdir -p "$home/.config/velmora"
  printf '{\n  "theme": "%s",\n  "language": "%s",\n  "onboarding_seen": true,\n  "update_check_on_startup": false\n}\n' \
    "${v%-*}" "${v#*-}" >"$home/.config/velmora/config.json"
  display_of[$v]=$(start_display)
  start_variant "$home" "${display_of[$v]}"
  pid_of[$v]=$started
  pids+=("$started")
}
if [ "$(id -u)" -eq 0 ]; then
  for v in "${variants[@]}"; do run_one "$v"; done
  looks=()
  for v in "${variants[@]}"; do first_look "$v" "$work/$v" "${display_of[$v]}" "${pid_of[$v]}" & looks+=($!); done
  for p in "${looks[@]}"; do wait "$p" || status=1; done
  for v in "${variants[@]}"; do finish_variant "$v" "$work/$v" "${display_of[$v]}" || status=1; done
  for v in "${variants[@]}"; do ended_look "$v" "$work/$v" "${display_of[$v]}" "${pid_of[$v]}" || status=1; done
  for v in "${variants[@]}"; do stop_program "${pid_of[$v]}" "$work/$v" "$v" || status=1; done
else
  for v in "${variants[@]}"; do
    run_one "$v"
    first_look "$v" "$work/$v" "${display_of[$v]}" "${pid_of[$v]}" || status=1
    finish_variant "$v" "$work/$v" "${display_of[$v]}" || status=1
    ended_look "$v" "$work/$v" "${display_of[$v]}" "${pid_of[$v]}" || status=1
    stop_program "${pid_of[$v]}" "$work/$v" "$v" || status=1
  done
fi
exit $status
