#!/usr/bin/env bash
# Cross-builds Debian's own Google Benchmark source package as a static MinGW-w64 library, once
# per machine, for the Windows builds of the benchmarks.
# The result lands in $GM3_DEPS_CACHE/benchmark-mingw (include/, lib/, and a stamp file).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/deps_cache.sh"
prefix="$GM3_DEPS_CACHE/benchmark-mingw"
if [ -f "$prefix/.built" ]; then exit 0; fi
work="$GM3_DEPS_CACHE/benchmark-src"
. "$here/debian_source.sh"
debian_source_fetch benchmark "$work" bm
# The version the library is named with; its build asks git, which the unpacked source lacks.
version="$(ls "$work"/benchmark_*.dsc | sed -E 's/.*benchmark_([0-9.]+)-.*/\1/')"
cmake -S "$work/bm" -B "$work/build" -G Ninja -DGIT_VERSION="$version" \
  -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
  -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF \
  >"$work/configure.log" 2>&1
cmake --build "$work/build" >"$work/build.log" 2>&1
cmake --install "$work/build" >"$work/install.log" 2>&1
touch "$prefix/.built"
rm -rf "$work"
