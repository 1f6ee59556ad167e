#!/usr/bin/env bash
# Cross-builds Debian's own SDL2 source package as a static MinGW-w64 library, once per machine.
# The result lands in $GM3_DEPS_CACHE/sdl2-mingw (include/, lib/, and a stamp file). Its messages
# name its source files relative to the source tree (a prefix map), so no path of this machine
# ends up in the programs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/deps_cache.sh"
prefix="$GM3_DEPS_CACHE/sdl2-mingw"
# The stamp names the build's kind: with the prefix map.
if [ -f "$prefix/.built-2" ]; then exit 0; fi
work="$GM3_DEPS_CACHE/sdl2-src"
. "$here/debian_source.sh"
debian_source_fetch libsdl2 "$work" sdl
cmake -S "$work/sdl" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=OFF \
  -DCMAKE_C_FLAGS="-ffile-prefix-map=$work/sdl/=sdl/" \
  >"$work/configure.log" 2>&1
cmake --build "$work/build" >"$work/build.log" 2>&1
cmake --install "$work/build" >"$work/install.log" 2>&1
touch "$prefix/.built-2"
rm -rf "$work"
