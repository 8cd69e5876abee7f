#!/usr/bin/env bash
# The window's life on the desktop, shot under Xvfb in both languages: the
# tray icon's menu in a small XEmbed tray (trayer) and a desktop notification
# shown by a real notification daemon (dunst) over a private session bus. The
# program starts minimised to the tray with alerts notified while hidden, and a
# CPU critical limit below the captured AMD desktop's temperature, so its
# first poll raises an alert. As root it runs in sandbox.sh (fixture sensors,
# loopback only, private /dev/shm).
#
#   take-desktop-screenshots.sh <velmora executable> <output folder> [--with-summary]
#
# --with-summary (by hand; about 2 minutes a language) also waits for the
# stand-in game to end (sandbox.sh stops it after 90 s) and shoots the session
# summary that follows as desktop-summary-<lang>.png.
#
# Writes desktop-notification-<lang>.png, desktop-tray-menu-<lang>.png and
# desktop-tray-tooltip-<lang>.png, and
# fails when the daemon shows no notification or the menu does not open.
set -euo pipefail
exe=$(readlink -f "$1")
out=$2
with_summary=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$(cd "$here/../../fixtures" && pwd)
. "$here/shot-lib.sh"
own_x_sockets "$@"
mkdir -p "$out"
work=$(mktemp -d)
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The desktop's display, and a second one where the stand-in game (vkcube with
# the frame probe, see sandbox.sh) plays, so the tooltip names a game.
start_xvfb() {  # <name> <geometry>
  local fifo="$work/displayfd.$1" number
  mkfifo "$fifo"
  # -noreset: the next language's clients never meet a server resetting after the last one left.
  # -auth: only clients holding this run's cookie connect (not a stray DISPLAY=:0 of another run).
  Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp -noreset -auth "$work/xauth" 3>"$fifo" >>"$work/xvfb.log" 2>&1 &
  pids="$pids $!"
  echo "$!" >"$work/pid.$1"
  read -r -t 60 number <"$fifo" || { echo "Xvfb did not start" >&2; exit 1; }
  echo ":$number" >"$work/display.$1"
  xauth -f "$work/xauth" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"
}
cookie=$(mcookie)
xauth -f "$work/xauth" add ":0" MIT-MAGIC-COOKIE-1 "$cookie"
export XAUTHORITY="$work/xauth"
start_xvfb desktop 1024x640x24
start_xvfb game 640x480x24
DISPLAY=$(cat "$work/display.desktop")
export DISPLAY
# A plain background, so the pictures show the tray and the bubbles only.
xsetroot -solid '#2b2f3a' 2>/dev/null || true

cat >"$work/dunstrc" <<'RC'
[global]
    origin = top-right
    offset = 12x44
    width = 440
    font = DejaVu Sans 10
    frame_width = 1
    frame_color = "#6c7bd1"
    padding = 10
    horizontal_padding = 12
    format = "<b>%s</b>\n%b"
    icon_position = off
[urgency_normal]
    background = "#1d2030"
    foreground = "#e8eaf2"
    timeout = 0
RC

shoot() {  # <png>
  xwd -silent -root | convert xwd:- "$1"
}

# One language: returns non-zero when a picture could not be taken.
shoot_language() {
  local lang=$1 status=0
  home="$work/$lang"
  mkdir -p "$home/.config/velmora" "$home/run" && chmod 700 "$home/run"
  cat >"$home/.config/velmora/config.json" <<CFG
{
  "language": "$lang",
  "onboarding_seen": true,
  "update_check_on_startup": false,
  "start_minimized": true,
  "close_to_tray": true,
  "notify_alerts_hidden": true,
  "cpu_temp_critical": 30
}
CFG
  cat >"$home/session.sh" <<SESSION
#!/bin/sh
dunst -config "$work/dunstrc" >"$home/dunst.log" 2>&1 &
trayer --edge top --align right --widthtype request --height 28 --SetDockType true --transparent false \
  --tint 0x1d2030 >"$home/trayer.log" 2>&1 &
# The program looks for the tray and the notification service once, at start.
for _ in \$(seq 300); do
  timeout 5 xdotool search --onlyvisible --class trayer >/dev/null 2>&1 &&
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null | grep -q true && break
  sleep 0.1
done
if [ "\$(id -u)" -eq 0 ]; then
  exec unshare -m -n "$here/sandbox.sh" "$fixtures" "$home" "$exe"
fi
exec "$exe"
SESSION
  chmod +x "$home/session.sh"
  env_vars=(PATH="$here/bin:/usr/bin:/bin" HOME="$home" XDG_CONFIG_HOME="$home/.config"
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY" QT_QPA_PLATFORM=xcb
    ASAN_OPTIONS=detect_leaks=0 LANG=C.UTF-8 SANDBOX_GAME_DISPLAY="$(cat "$work/display.game")")
  env -i "${env_vars[@]}" "$exe" --install-probe >"$home/install-probe.log" 2>&1 || true
  env -i "${env_vars[@]}" setsid dbus-run-session -- "$home/session.sh" >"$home/velmora.log" 2>&1 &
  session=$!
  started=$SECONDS
  pids="$pids $session"

  bubble=""
  for _ in $(seq 600); do
    bubble=$(timeout 5 xdotool search --onlyvisible --class Dunst 2>/dev/null | head -1 || true)
    [ -n "$bubble" ] && break
    sleep 0.1
  done
  if [ -z "$bubble" ]; then
    echo "FAIL $lang: no notification appeared" >&2
    show_logs "$home"; cat "$home/dunst.log" >&2
    status=1
  else
    sleep 0.5
    shoot "$out/desktop-notification-$lang.png"
    echo "ok $lang: $out/desktop-notification-$lang.png"
  fi

  # The tray icon is trayer's only client: a right click in its middle.
  tray=$(timeout 5 xdotool search --onlyvisible --class trayer 2>/dev/null | head -1 || true)
  menu=""
  if [ -n "$tray" ]; then
    eval "$(xdotool getwindowgeometry --shell "$tray")"
    before=$(timeout 5 xdotool search --onlyvisible --name '' 2>/dev/null | sort)
    # A loaded machine may drop a click: up to three, 5 s apart.
    for _ in 1 2 3; do
      timeout 5 xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
      for _ in $(seq 50); do
        menu=$(comm -13 <(echo "$before") <(timeout 5 xdotool search --onlyvisible --name '' 2>/dev/null | sort) | head -1)
        [ -n "$menu" ] && break 2
        sleep 0.1
      done
    done
  fi
  if [ -z "$menu" ]; then
    alive=$(kill -0 "$(cat "$work/pid.desktop")" 2>/dev/null && echo alive || echo gone)
    echo "FAIL $lang: the tray menu did not open (tray window: ${tray:-none}; X server $alive)" >&2
    show_logs "$home"; cat "$home/trayer.log" >&2
    status=1
  else
    sleep 0.5
    shoot "$out/desktop-tray-menu-$lang.png"
    echo "ok $lang: $out/desktop-tray-menu-$lang.png"
    xdotool key Escape
    # The tooltip: game, FPS and temperatures of the last poll.
    timeout 5 xdotool mousemove $((X + WIDTH / 2 - 3)) $((Y + HEIGHT / 2 + 1))
    sleep 0.3
    timeout 5 xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    sleep 2
    shoot "$out/desktop-tray-tooltip-$lang.png"
    echo "ok $lang: $out/desktop-tray-tooltip-$lang.png"
  fi
  if [ "$with_summary" = --with-summary ]; then
    # The game ends at 90 s; the session after 10 s more without it.
    sleep $((110 - SECONDS + started))
    shoot "$out/desktop-summary-$lang.png"
    echo "ok $lang: $out/desktop-summary-$lang.png"
  fi
  kill -- -"$session" 2>/dev/null || kill "$session" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$session" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$session" 2>/dev/null; then
    echo "FAIL $lang: the session still runs 10 s after SIGTERM; killed with SIGKILL" >&2
    kill -KILL -- -"$session" 2>/dev/null || kill -KILL "$session" 2>/dev/null || true
    show_logs "$home"
    status=1
  fi
  wait "$session" 2>/dev/null || true
  sleep 0.5
  return $status
}

status=0
for lang in pt en; do
  # A shared, loaded machine may lose one run (a dropped click, a slow tray): one more try.
  shoot_language "$lang" || { echo "retrying $lang" >&2; shoot_language "$lang"; } || status=1
done
exit $status
