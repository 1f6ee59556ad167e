#!/usr/bin/env bash
# Runs the Windows test program's Direct3D 11 device tests under Wine on an X display of its
# own: Xvfb started here and ended by its process id, and a Wine prefix of its own (the
# shared one uses Wine's null graphics driver, under which no device can be created).
#   scripts/wine_xvfb_tests.sh <gm3_tests.exe> <build folder>
set -uo pipefail
exe="$1"
build="$2"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$build/wineprefix-x11"
log="$build/wine-x11.log"

display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >>"$log" 2>&1 &
xvfb_pid=$!
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT
for _ in $(seq 1 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
if [ ! -s "$display_file" ]; then
  echo "Xvfb did not start"
  exit 1
fi
export DISPLAY=":$(head -1 "$display_file")"

if [ ! -f "$WINEPREFIX/.gm3-ready" ]; then
  mkdir -p "$WINEPREFIX"
  # wineboot starts a server of its own, which ends once the prefix is made; a persistent
  # server started here would make the wait below last for ever.
  "$wine" wineboot -i >>"$log" 2>&1 || true
  timeout 120 "$wineserver" -w >>"$log" 2>&1 || true
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  touch "$WINEPREFIX/.gm3-ready"
fi
"$wineserver" -p >>"$log" 2>&1 || true
"$wine" wineboot >>"$log" 2>&1 || true

GM3_D3D11_TEST=device SDL_AUDIODRIVER=dummy "$wine" "$exe" --gtest_brief=1 --gtest_filter='D3d11Backend.*'
