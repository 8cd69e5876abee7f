#!/usr/bin/env bash
# Bad ways to provide Qt for the Windows window end the configure step with the
# one message that names all three ways, and leave no unpacked Qt behind:
# a missing archive, a damaged one, and a prefix of another Qt version. A good
# prefix named by the environment variable alone is taken before any archive.
#
#   qt_mingw_configure_test.sh <source folder> <a Qt for mingw prefix>
set -uo pipefail
src=$1
good=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset VELMORA_QT_MINGW_PREFIX

# A prefix that looks like Qt for mingw but is another version.
other=$work/qt-6.5.0
mkdir -p "$other/lib/cmake/Qt6" "$other/lib/cmake/Qt6Widgets" "$other/bin"
echo 'set(PACKAGE_VERSION "6.5.0")' >"$other/lib/cmake/Qt6/Qt6ConfigVersionImpl.cmake"
: >"$other/bin/Qt6Widgets.dll"
head -c 4096 /dev/urandom >"$work/damaged.tar.xz"

status=0
check() {
  local name=$1 why=$2; shift 2
  local build=$work/build-$name
  if cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-posix.cmake" \
       -DVELMORA_UI=ON -DVELMORA_TESTS=OFF "$@" >"$work/$name.log" 2>&1; then
    echo "FAIL $name: the configure step went on" >&2; status=1; return
  fi
  local log
  log=$(tr -s ' \n' ' ' <"$work/$name.log")
  for want in "$why" "No usable Qt" "VELMORA_QT_MINGW_PREFIX" "VELMORA_QT_MINGW_ARCHIVE" "scripts/build-qt-mingw"; do
    if [[ $log != *"$want"* ]]; then
      echo "FAIL $name: the message lacks '$want'" >&2; cat "$work/$name.log" >&2; status=1
    fi
  done
  if [ -e "$build/qt6-mingw" ] || [ -e "$build/qt6-mingw.unpacking" ]; then
    echo "FAIL $name: a half-unpacked Qt was left in the build folder" >&2; status=1
  fi
  [ $status -eq 0 ] && echo "ok $name"
}

check missing "does not exist" -DVELMORA_QT_MINGW_PREFIX= -DVELMORA_QT_MINGW_ARCHIVE="$work/none.tar.xz"
check damaged "is damaged" -DVELMORA_QT_MINGW_PREFIX= -DVELMORA_QT_MINGW_ARCHIVE="$work/damaged.tar.xz"
check wrong_version "is Qt 6.5.0" -DVELMORA_QT_MINGW_PREFIX="$other"
check not_qt "holds no Qt for mingw-w64" -DVELMORA_QT_MINGW_PREFIX="$work"
# The environment names the prefix; the archive named beside it does not exist.
if VELMORA_QT_MINGW_PREFIX="$good" cmake -S "$src" -B "$work/build-env" -G Ninja \
     -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-posix.cmake" -DVELMORA_UI=ON -DVELMORA_TESTS=OFF \
     -DVELMORA_QT_MINGW_ARCHIVE="$work/none.tar.xz" >"$work/env.log" 2>&1 \
   && grep -qF "Qt for mingw-w64: $good (the prefix $good)" "$work/env.log"; then
  echo "ok named_by_environment"
else
  echo "FAIL named_by_environment: the prefix in VELMORA_QT_MINGW_PREFIX was not taken" >&2
  cat "$work/env.log" >&2
  status=1
fi
exit $status
