#!/usr/bin/env bash
# Cross-builds Debian's own mpg123 source package (only its decoding library, libmpg123) as a
# static MinGW-w64 library for the launcher's music, once per machine. The result lands in
# $GM3_DEPS_CACHE/mpg123-mingw (include/, lib/, the package's copyright file and the complete
# LGPL-2.1 text it points to in share/doc/mpg123/, and a stamp file). The library's messages name its source files relative to
# the source tree (a prefix map), so no path of this machine ends up in the launcher.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/deps_cache.sh"
prefix="$GM3_DEPS_CACHE/mpg123-mingw"
# The stamp names the build's kind: with the prefix map and the licence text.
if [ -f "$prefix/.built-2" ]; then exit 0; fi
work="$GM3_DEPS_CACHE/mpg123-src"
. "$here/debian_source.sh"
# The archive may lack the upstream signature file (.asc): apt then reports a failure although
# the source itself arrived, so what counts is the unpacked folder.
debian_source_fetch mpg123 "$work" mpg123 || true
[ -f "$work/mpg123/ports/cmake/CMakeLists.txt" ] || { echo "the mpg123 source could not be fetched" >&2; exit 1; }
cmake -S "$work/mpg123/ports/cmake" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_LIBOUT123=OFF \
  -DCMAKE_C_FLAGS="-ffile-prefix-map=$work/mpg123/=mpg123/" \
  >"$work/configure.log" 2>&1
cmake --build "$work/build" >"$work/build.log" 2>&1
cmake --install "$work/build" >"$work/install.log" 2>&1
mkdir -p "$prefix/share/doc/mpg123"
cp "$work/mpg123/debian/copyright" "$prefix/share/doc/mpg123/copyright"
cp /usr/share/common-licenses/LGPL-2.1 "$prefix/share/doc/mpg123/LGPL-2.1"
touch "$prefix/.built-2"
rm -rf "$work"
