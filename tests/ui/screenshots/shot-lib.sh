# Sourced by the take-*-screenshots.sh scripts: the X servers' sockets of a
# run of its own, waits that end on a condition (a slow machine is slow, not
# broken) and judgements that say why they failed.

# Xvfb -displayfd takes the first number whose sockets it can bind, and writes
# no lock file. Its abstract socket belongs to the network namespace, so runs
# in other namespaces on the machine (another test run, CI) take the same
# numbers, while /tmp/.X11-unix/X<n> is one path for all of them: the newest
# server takes it over. A program in a network namespace of its own (the
# sandbox) can only reach its server through that path, and so landed on
# another run's server: a window there that the script never saw, and a
# connection that broke when that run ended. As root the script therefore
# runs again in a mount namespace of its own, with a /tmp/.X11-unix of its
# own that the sandbox inherits.
own_x_sockets() {  # the script's arguments
  [ "$(id -u)" -eq 0 ] || return 0
  if [ -z "${SHOTS_OWN_X_SOCKETS:-}" ]; then
    SHOTS_OWN_X_SOCKETS=1 exec unshare -m "$BASH" "$0" "$@"
  fi
  mkdir -p /tmp/.X11-unix
  mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
}

# The tail of a variant's logs, for a FAIL: the program's, and the game's
# where one ran beside it.
show_logs() {  # home folder
  local f
  for f in "$1/velmora.log" "$1/game.log" "$1/feeder.log"; do
    [ -s "$f" ] || continue
    echo "--- last lines of $f" >&2
    tail -n 60 "$f" >&2
  done
}

# Waits for the program's visible window named Velmora on a display and prints
# its id. Gives up after 90 s, or at once when the program has ended.
wait_window() {  # display, pid of the program, home folder, name for messages
  local wid="" deadline=$((SECONDS + 90))
  while [ "$SECONDS" -lt "$deadline" ]; do
    wid=$(DISPLAY=$1 timeout 10 xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && { echo "$wid"; return 0; }
    kill -0 "$2" 2>/dev/null || { echo "FAIL $4: the program ended before its window appeared" >&2; show_logs "$3"; return 1; }
    sleep 0.1
  done
  echo "FAIL $4: no Velmora window appeared in 90 s" >&2
  show_logs "$3"
  return 1
}

# Grabs a window into a PNG until the picture has the asked size and is not
# nearly blank (64 colours or more): on a slow machine a window may be mapped,
# or resized, well before it has painted. Tries every 0.5 s for 20 s.
grab_painted() {  # display, window id, png, expected "w h", home folder
  local deadline=$((SECONDS + 20)) size="" colours=0
  for (( ; ; )); do
    if ! DISPLAY=$1 timeout 10 xwd -silent -id "$2" | timeout 30 convert xwd:- "$3"; then
      echo "FAIL $3: no picture of window $2 (gone?)" >&2; show_logs "$5"; return 1
    fi
    size=$(identify -format '%w %h' "$3")
    colours=$(convert "$3" -format '%k' info:)
    if [ "$size" = "$4" ] && [ "$colours" -ge 64 ]; then
      echo "ok $3 ($size, $colours colours)"
      return 0
    fi
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.5
  done
  if [ "$size" != "$4" ]; then
    echo "FAIL $3 is $size, expected $4 (after 20 s)" >&2
  else
    echo "FAIL $3 has only $colours colours (blank? still after 20 s)" >&2
  fi
  show_logs "$5"
  return 1
}

# Ends a program this shell started with SIGTERM, as a logout would, and
# judges how it ended: killed by that TERM (status 143) or a clean exit is
# fine; any other end (SIGABRT, an ASan report's exit, a crash before the
# TERM) is a FAIL. A program still there 10 s after the TERM is killed with
# SIGKILL, and that is a FAIL too.
stop_program() {  # pid, home folder, name for messages
  local rc=0
  kill -TERM "$1" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$1" 2>/dev/null; then
    echo "FAIL $3: still running 10 s after SIGTERM ($(grep '^State' "/proc/$1/status" 2>/dev/null)); killed with SIGKILL" >&2
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
    show_logs "$2"
    return 1
  fi
  wait "$1" 2>/dev/null || rc=$?
  case $rc in
    0 | 143) return 0 ;;
  esac
  if [ "$rc" -gt 128 ]; then
    echo "FAIL $3: the program died of signal $((rc - 128)) ($(kill -l $((rc - 128)) 2>/dev/null)), not of the TERM" >&2
  else
    echo "FAIL $3: the program exited with status $rc" >&2
  fi
  show_logs "$2"
  return 1
}

# The stand-in game sandbox.sh started for a variant (its pid in <home>/game.pid):
# left alone it renders on for up to 90 s, on the same cores as the next variant.
stop_game() {  # home folder
  [ -f "$1/game.pid" ] && kill "$(cat "$1/game.pid")" 2>/dev/null || true
}
