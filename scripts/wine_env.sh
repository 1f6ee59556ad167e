# Sourced: a Wine prefix of the build's own, with its server running, for the Windows tests.
# Sets WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES and GM3_WINE (the loader).
GM3_WINE=/usr/lib/wine/wine64
GM3_WINESERVER=/usr/lib/wine/wineserver64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="${WINEPREFIX:-$1/wineprefix}"
wine_log="$1/wine.log"
if [ ! -f "$WINEPREFIX/.gm3-ready" ]; then
  mkdir -p "$WINEPREFIX"
  "$GM3_WINESERVER" -p >>"$wine_log" 2>&1 || true
  "$GM3_WINE" wineboot -i >>"$wine_log" 2>&1 || true
  # No X display: Wine's null graphics driver lets windows and GDI work without one.
  "$GM3_WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$wine_log" 2>&1 || true
  "$GM3_WINESERVER" -k >>"$wine_log" 2>&1 || true
  "$GM3_WINESERVER" -w >>"$wine_log" 2>&1 || true
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  touch "$WINEPREFIX/.gm3-ready"
fi
"$GM3_WINESERVER" -p >>"$wine_log" 2>&1 || true
"$GM3_WINE" wineboot >>"$wine_log" 2>&1 || true
export GM3_WINE GM3_WINESERVER
