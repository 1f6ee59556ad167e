#!/usr/bin/env bash
# Builds the optimised Linux program if needed and runs Gravenmoor3 with the given options.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -f build/release/build.ninja ]; then
  bash scripts/install_deps.sh
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGM3_TESTS=OFF -DGM3_BENCH=ON >/dev/null
fi
cmake --build build/release --target Gravenmoor3 >/dev/null
exec build/release/Gravenmoor3 "$@"
