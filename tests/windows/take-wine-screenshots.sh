#!/usr/bin/env bash
# Screenshots of the packaged velmora.exe under Wine on Xvfb: the zip a user
# gets, unpacked into a fresh folder, run with the `windows` platform (a real
# window) in both themes, chosen the way a user chooses them (config.json in
# the user's Velmora folder). The Wine prefix is the caller's own.
#
#   take-wine-screenshots.sh <package zip> <wine prefix> <output folder>
#
# Writes velmora-windows-<theme>.png and fails when no window appears, or a
# picture is smaller than the dashboard needs or nearly blank.
set -uo pipefail
zip=$(readlink -f "$1")
export WINEPREFIX=$(mkdir -p "$2" && cd "$2" && pwd)
out=$3
mkdir -p "$out"
out=$(cd "$out" && pwd)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  "$wineserver" -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

unzip -q "$zip" -d "$work/unpacked" || { echo "FAIL: $zip does not unzip" >&2; exit 1; }
exe=$(find "$work/unpacked" -maxdepth 2 -name velmora.exe | head -1)
[ -n "$exe" ] || { echo "FAIL: no velmora.exe in $zip" >&2; exit 1; }

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  ( flock 9; [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot -i >/dev/null 2>&1 ) 9>"$WINEPREFIX.lock"
fi
timeout 60 "$wineserver" -w || "$wineserver" -k
user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)
[ -n "$user_dir" ] || { echo "FAIL: the Wine prefix has no user folder" >&2; exit 1; }
config_dir="$user_dir/AppData/Roaming/Velmora"

# Xvfb picks its own display number, so runs at the same time never share one.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 60 number <"$work/displayfd" || { echo "FAIL: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"

status=0
for theme in dark light; do
  mkdir -p "$config_dir"
  printf '{\n  "theme": "%s",\n  "language": "pt",\n  "onboarding_seen": true,\n  "update_check_on_startup": false\n}\n' \
    "$theme" >"$config_dir/config.json"
  ( cd "$(dirname "$exe")" && exec "$wine" "$exe" ) >"$work/velmora-$theme.log" 2>&1 &
  app_pid=$!
  wid=""
  for _ in $(seq 900); do
    wid=$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -1)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  if [ -z "$wid" ]; then
    echo "FAIL $theme: no Velmora window appeared" >&2
    cat "$work/velmora-$theme.log" >&2
    status=1
  else
    sleep 6  # a few polls of the collector reach the dashboard
    png="$out/velmora-windows-$theme.png"
    xwd -silent -id "$wid" | convert xwd:- "$png"
    read -r width height < <(identify -format '%w %h\n' "$png")
    colours=$(convert "$png" -format '%k' info:)
    if [ "${width:-0}" -lt 1200 ] || [ "${height:-0}" -lt 680 ]; then
      echo "FAIL $theme: $png is ${width}x${height}, smaller than the window's 1280x760 less its frame" >&2; status=1
    elif [ "$colours" -lt 64 ]; then
      echo "FAIL $theme: $png has only $colours colours (blank?)" >&2; status=1
    else
      echo "ok $theme: $png (${width}x${height}, $colours colours)"
    fi
  fi
  # Every wait is bounded: a Wine process that lingers under load must not
  # hold the test until its time runs out.
  kill "$app_pid" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
  kill -9 "$app_pid" 2>/dev/null
  app_pid=""
  # The prefix's server ends before the next window, else that window fails to open.
  "$wineserver" -k 2>/dev/null
  timeout 60 "$wineserver" -w || echo "note: the Wine server outlived 60 s; going on" >&2
done
exit $status
