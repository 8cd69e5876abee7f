#!/usr/bin/env bash
# Installs the Debian package into a throwaway root and checks it from there:
# a private mount namespace with an overlay over / (writes land in a tmpfs and
# vanish with the namespace, so the machine stays untouched), chrooted into.
#   tests/package/install_test.sh build/package/velmora_<version>_amd64.deb
# Needs root (mount namespaces, overlayfs), Xvfb and vkcube (lavapipe).
set -euo pipefail

if [ "${1:-}" != --inside ]; then
  [ $# -eq 1 ] || { echo "usage: $0 <package.deb>" >&2; exit 2; }
  deb=$(realpath "$1")
  scratch=$(mktemp -d /tmp/velmora-pkg-test.XXXXXX)
  rc=0
  unshare -m --propagation private "$0" --inside "$deb" "$scratch" || rc=$?
  rmdir "$scratch"
  exit $rc
fi
deb=$2
scratch=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

mount -t tmpfs tmpfs "$scratch"
mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/root"
root=$scratch/root
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"   # rings of this test only
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
cp "$deb" "$root/tmp/velmora.deb"
root_env=(env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/tmp/home LANG=C.UTF-8)
in_root() { chroot "$root" "${root_env[@]}" "$@"; }

step "install"
in_root dpkg -i /tmp/velmora.deb >/dev/null
[ -e /usr/bin/velmora ] && fail "the package reached the real root"
installed=$(in_root dpkg-query -L velmora)

step "velmora --version from /usr/bin"
version=$(in_root /usr/bin/velmora --version)
echo "$version"
case "$version" in "velmora "[0-9]*) ;; *) fail "unexpected version line: $version" ;; esac
in_root sh -c 'command -v velmora-monitor' >/dev/null || fail "velmora-monitor is not on the PATH"

step "menu entry and AppStream metadata"
in_root desktop-file-validate /usr/share/applications/velmora.desktop
metainfo=$(grep '^/usr/share/metainfo/' <<< "$installed") || fail "no AppStream metadata installed"
in_root appstreamcli validate --no-net "$metainfo"
for page in velmora velmora-monitor; do
  in_root sh -c "zcat /usr/share/man/man1/$page.1.gz | grep -q '^\.TH'" || fail "no manual page for $page"
done

step "--install-probe sees the system-wide layer"
mkdir -p "$root/tmp/home"
probe_out=$(in_root /usr/bin/velmora --install-probe)
echo "$probe_out"
case "$probe_out" in *"/usr/share/vulkan/implicit_layer.d/velmora_frames.json"*) ;;
  *) fail "--install-probe did not name the system-wide manifest" ;; esac
[ -e "$root/tmp/home/.local/share/vulkan" ] && fail "--install-probe added a per-user manifest"

step "vkcube with VELMORA_FRAMES=1 writes a ring through the system-wide manifest"
xvfb=""
cube=""
# Nothing started here outlives the test (it would keep the namespace alive).
trap 'for p in $cube $xvfb; do kill "$p" 2>/dev/null || true; done' EXIT
# Started without the function (a subshell): chroot and env exec, so $! is the
# server itself.
chroot "$root" "${root_env[@]}" Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$root/tmp/display" 2>/dev/null &
xvfb=$!
display=
for _ in $(seq 300); do
  display=$(cat "$root/tmp/display")
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "$display" ] || fail "Xvfb did not start"
chroot "$root" "${root_env[@]}" DISPLAY=":$display" VELMORA_FRAMES=1 vkcube --c 100000 >/dev/null 2>&1 &
cube=$!
frames=0
for _ in $(seq 150); do
  ring=$(ls "$root"/dev/shm/velmora-frames-* 2>/dev/null | head -n 1 || true)
  if [ -n "$ring" ]; then
    # The announcement names the game's pid (its file name) and the ring's
    # descriptor in the game (bytes 12-15); the ring's frame count is at byte 192.
    pid=${ring##*velmora-frames-}
    fd=$(od -An -t d4 -j 12 -N 4 "$ring" | tr -d ' ')
    frames=$(od -An -t u8 -j 192 -N 8 "/proc/$pid/fd/$fd" 2>/dev/null | tr -d ' ' || true)
    [ "${frames:-0}" -gt 10 ] && break
  fi
  sleep 0.1
done
kill "$cube" 2>/dev/null || true
wait "$cube" 2>/dev/null || true
kill "$xvfb" 2>/dev/null || true
[ "${frames:-0}" -gt 10 ] || fail "no ring with frames in the private /dev/shm (frames: ${frames:-none})"
echo "ring $(basename "$ring"): $frames frames"

step "removal removes every installed file"
in_root dpkg --purge velmora >/dev/null
left=0
while IFS= read -r path; do
  [ "$path" = "/." ] && continue
  if [ -L "$root$path" ] || [ -f "$root$path" ]; then echo "left behind: $path" >&2; left=1; fi
  # A folder of the package's own (no other package's files in it) goes too.
  case "$path" in */velmora) [ -d "$root$path" ] && { echo "left behind: $path/" >&2; left=1; } ;; esac
done <<< "$installed"
[ $left -eq 0 ] || fail "files remain after removal"
echo "PASS"
