#!/bin/sh
# Runs a command with /sys/class rebuilt from captures of a real machine: the
# AMD desktop hwmon tree (k10temp, amdgpu, nvme, nct6798) and a wired Ethernet
# /sys/class/net, beside this machine's other classes. Loopback only.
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
exec "$@"
