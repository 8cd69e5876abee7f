#!/bin/sh
# Runs a command with /sys/class rebuilt from captures of a real machine: the
# AMD desktop hwmon tree (k10temp, amdgpu, nvme, nct6798) and a wired Ethernet
# /sys/class/net, beside this machine's other classes; a private /dev/shm, so
# only frames of this sandbox's own game reach the program. Loopback only.
# With SANDBOX_GAME_DISPLAY set, a game runs first on that X display: vkcube
# (Vulkan, software rendering) with Velmora's frame probe enabled, as a user
# enables it (VELMORA_FRAMES=1, layer installed with velmora --install-probe).
# Run it inside `unshare -m -n` as root:
#   sandbox.sh <tests/fixtures> <scratch folder> <command> [args...]
set -eu
fixtures=$1
scratch=$2
shift 2
ip link set lo up
classes="$scratch/sys-class"
mkdir -p "$classes"
for d in /sys/class/*; do
  n=$(basename "$d")
  mkdir -p "$classes/$n"
  mount --bind "$d" "$classes/$n"
done
for pair in "hwmon:sysfs/amd-desktop-x570i/class/hwmon" "net:sysfs/desktop-ethernet-up/class/net"; do
  n=${pair%%:*}
  mkdir -p "$classes/$n"
  mount --bind "$fixtures/${pair#*:}" "$classes/$n"
done
mount --rbind "$classes" /sys/class
mount -t tmpfs tmpfs /dev/shm
if [ -n "${SANDBOX_GAME_DISPLAY:-}" ] && command -v vkcube >/dev/null 2>&1; then
  DISPLAY=$SANDBOX_GAME_DISPLAY VELMORA_FRAMES=1 timeout 90 vkcube >"$scratch/game.log" 2>&1 &
  echo $! >"$scratch/game.pid"  # for the caller to end the game with its variant
fi
exec "$@"
