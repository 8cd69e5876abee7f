#!/bin/sh
# Runs a command inside a private D-Bus session with its own unlocked
# gnome-keyring (Secret Service), in a throwaway home, so tests never touch the
# user's real keyring. Usage: with_keyring.sh <command> [args...]
set -u
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-keyring.XXXXXX") || exit 1
mkdir -p "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/run"
chmod 700 "$scratch/run"
HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run" \
  dbus-run-session -- sh -c '
    printf "%s" velmora-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    exec "$@"' keyring "$@"
status=$?
rm -rf "$scratch"
exit $status
