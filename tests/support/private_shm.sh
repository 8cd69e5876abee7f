#!/bin/sh
# Runs a test with a /dev/shm of its own (a mount namespace and an empty
# tmpfs), so frame rings of games elsewhere on the machine, or of a second
# test run, never reach it and it leaves none behind. Needs root (or user
# namespaces: then unshare maps the caller to root inside).
#   private_shm.sh <command> [args...]
set -eu
if [ "$(id -u)" -eq 0 ]; then flags=-m; else flags="-m -r"; fi
exec unshare $flags sh -c 'mount -t tmpfs -o size=16m,mode=1777 tmpfs /dev/shm && exec "$@"' sh "$@"
