#!/usr/bin/env bash
# Installs what the builds and tests need from Debian's packages; quiet and idempotent.
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev zlib1g-dev
  libsdl2-dev libboost-context-dev libfreetype-dev fonts-dejavu-core libmpg123-dev lame
  g++-mingw-w64-x86-64-posix
  wine64 wine fonts-wine xvfb
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu
  dpkg-dev python3 bc xorriso glslang-tools
  clang libclang-rt-14-dev
  python3-clang-14 libclang1-14
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The launcher's fonts (npm packages, checked by hash): npm from Debian when none is at hand.
if ! command -v npm >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends npm >/dev/null
fi
bash "$(dirname "$0")/fetch_launcher_fonts.sh"
