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
rm -rf "$work"; mkdir -p "$work/lists/partial"
src_list="$work/sources.list"
# A private deb-src list made from the system's own Debian sources.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$work/debian-src.sources"
  src_opts=(-o Dir::Etc::sourcelist=- -o Dir::Etc::sourceparts="$work/parts")
  mkdir -p "$work/parts"; mv "$work/debian-src.sources" "$work/parts/"
else
  grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | sed 's/^deb /deb-src /' > "$src_list"
  src_opts=(-o Dir::Etc::sourcelist="$src_list" -o Dir::Etc::sourceparts=-)
fi
apt_opts=("${src_opts[@]}" -o Dir::State::Lists="$work/lists" -o Debug::NoLocking=1)
apt-get "${apt_opts[@]}" update -qq >"$work/update.log" 2>&1
(cd "$work" && apt-get "${apt_opts[@]}" source --download-only benchmark >"$work/source.log" 2>&1)
(cd "$work" && dpkg-source -x --no-check benchmark_*.dsc bm >"$work/extract.log" 2>&1)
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
