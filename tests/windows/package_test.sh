#!/usr/bin/env bash
# The Windows program folder and its zip, as a user gets them:
# - every executable and DLL in it imports only DLLs that are in the folder or
#   in Windows itself (objdump -p);
# - velmora.exe is a GUI-subsystem program, velmora-monitor.exe a console one,
#   and both carry the icon, the version information and the manifest
#   (per-monitor DPI v2, common controls 6, started as the invoker);
# - the zip holds the same folder, nothing in it is a link or names this build's
#   folders, and the logos are the PNG renderings (this Qt reads no WebP).
#
#   package_test.sh <package zip> <system DLL list> <build folder> <source folder>
set -uo pipefail
zip=$1
system_list=$2
build=$(cd "$3" && pwd)
source=$(cd "$4" && pwd)
objdump=x86_64-w64-mingw32-objdump
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

unzip -q "$zip" -d "$work" || { fail "$zip does not unzip"; exit 1; }
pkg=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)
[ -n "$pkg" ] || { fail "the zip holds no folder"; exit 1; }

for f in velmora.exe velmora-monitor.exe VelmoraLhmShim.dll Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
         libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll platforms/qwindows.dll \
         styles/qwindowsvistastyle.dll imageformats/qico.dll config.example.json \
         assets/logo.png assets/logo_branco.png assets/logo.ico qt.conf translations/qtbase_pt_BR.qm; do
  [ -f "$pkg/$f" ] || fail "the package lacks $f"
done
[ -z "$(find "$pkg" -name '*.webp')" ] || fail "WebP logos shipped to a Qt without a WebP reader"

# What the folder offers: its DLLs by lower-case name (the loader searches the
# program's folder, whichever subfolder a plugin sits in) and Windows' own.
( cd "$pkg" && find . -maxdepth 1 -iname '*.dll' -printf '%f\n' ) | tr 'A-Z' 'a-z' | sort -u >"$work/offered"
grep -v '^#' "$system_list" | grep -v '^$' | sort -u >"$work/system"
while IFS= read -r -d '' pe; do
  rel=${pe#"$pkg"/}
  # The managed shim is a .NET assembly: its one import is the CLR's loader.
  [ "$rel" = "VelmoraLhmShim.dll" ] && continue
  imports=$($objdump -p "$pe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
  [ -n "$imports" ] || fail "$rel lists no imports (not a PE file?)"
  for dll in $imports; do
    case $dll in api-ms-win-*) continue ;; esac
    grep -qxF "$dll" "$work/offered" || grep -qxF "$dll" "$work/system" || fail "$rel imports $dll, which is neither in the package nor in Windows"
  done
done < <(find "$pkg" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

subsystem() { $objdump -p "$pkg/$1" | sed -n 's/^Subsystem\s*[0-9a-f]*\s*//p'; }
[ "$(subsystem velmora.exe)" = "(Windows GUI)" ] || fail "velmora.exe is not a GUI-subsystem program: $(subsystem velmora.exe)"
[ "$(subsystem velmora-monitor.exe)" = "(Windows CUI)" ] || fail "velmora-monitor.exe is not a console program"

version=$(sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
for exe in velmora.exe velmora-monitor.exe; do
  # Resource types in the top directory: 3 icon, 0xe icon group, 0x10 version, 0x18 manifest.
  types=$($objdump -p "$pkg/$exe" | sed -n '/Resource Directory section/,$p' | sed -n 's/^0[0-9a-f]\{2\}   Entry: ID: 0x0*\([0-9a-f]*\),.*/\1/p' | tr '\n' ' ')
  for t in 3 e 10 18; do
    [[ " $types" == *" $t "* ]] || fail "$exe has no resource of type 0x$t (has: $types)"
  done
  manifest=$(strings -a "$pkg/$exe" | tr -d '\n')
  for want in '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>' \
              'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
              '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'; do
    [[ $manifest == *"$want"* ]] || fail "$exe's manifest lacks $want"
  done
  wide=$(strings -a -el "$pkg/$exe")
  grep -qxF "$exe" <<<"$wide" || fail "$exe's version information does not name $exe"
  grep -qxF "$version" <<<"$wide" || fail "$exe's version information lacks $version"
done

[ -z "$(find "$pkg" -type l)" ] || fail "the package holds links: $(find "$pkg" -type l)"
for dir in "$build" "$source"; do
  hits=$(grep -rlF "$dir" "$pkg" || true)
  [ -z "$hits" ] || fail "these files name $dir of the build machine: $hits"
done

[ $status -eq 0 ] && echo "ok: $(basename "$pkg") ($(find "$pkg" -type f | wc -l) files)"
exit $status
