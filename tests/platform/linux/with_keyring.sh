#!/bin/sh
# Runs a command inside a private D-Bus session with its own unlocked
# gnome-keyring (Secret Service), in a throwaway home, so tests never touch the
# user's real keyring. The keyring daemon is ours and is stopped at the end.
# Usage: with_keyring.sh <command> [args...]
set -u
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-keyring.XXXXXX") || exit 1
mkdir -p "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/run"
chmod 700 "$scratch/run"
HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run" \
  dbus-run-session -- sh -c '
    printf "%s" velmora-test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    daemon=$!
    # Wait until the Secret Service name is owned (at most ~10 s).
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
      tries=$((tries + 1))
      if [ "$tries" -gt 100 ]; then echo "with_keyring: no Secret Service" >&2; kill "$daemon" 2>/dev/null; exit 1; fi
      sleep 0.1
    done
    "$@"
    status=$?
    kill "$daemon" 2>/dev/null
    wait "$daemon" 2>/dev/null
    exit $status' keyring "$@"
status=$?
rm -rf "$scratch"
exit $status
