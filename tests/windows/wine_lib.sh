# Helpers for running the Windows programs under wine64. Source it (it sources xvfb_lib.sh and with it
# test_lib.sh); call wine_prepare before the first wine_run.
source "$(dirname "${BASH_SOURCE[0]}")/../integration/xvfb_lib.sh"

WINE64=${WINE64:-/usr/lib/wine/wine64}
# Without wine's ALSA driver (there is no sound card here, and ALSA says so on stderr) Windows has no
# audio device at all, which is what the player must cope with.
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winealsa.drv=d}

# Points WINEPREFIX at the build's prefix ($OSTRILO_WINE_PREFIX), making it the first time (about 15 s).
wine_prepare() {
  if [ ! -x "$WINE64" ]; then
    echo "wine64 is not installed (scripts/setup installs it)" >&2
    return 1
  fi
  export WINEPREFIX=${OSTRILO_WINE_PREFIX:?OSTRILO_WINE_PREFIX names the wine prefix}
  if [ ! -e "$WINEPREFIX/.made" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
      exec 9>"$WINEPREFIX.lock"
      flock 9
      if [ ! -e "$WINEPREFIX/.made" ]; then
        rm -rf "$WINEPREFIX"
        xvfb-run -a sh -c '"$0" wineboot -i >/dev/null 2>&1; wineserver -w' "$WINE64" &&
          touch "$WINEPREFIX/.made"
      fi
    )
  fi
  [ -e "$WINEPREFIX/.made" ]
}

# wine_run PROGRAM.exe ARGS...: the program's exit code; its console output with CR-LF made LF. The
# program reads nothing from the standard input (wine would take the caller's).
wine_run() {
  local rc restore
  restore=$(set +o | grep errexit)
  set +e
  "$WINE64" "$@" </dev/null | tr -d '\r'
  rc=${PIPESTATUS[0]}
  eval "$restore"
  return "$rc"
}

# same_picture A.png B.png: the two images hold the same pixels, byte for byte (whatever their PNG
# encoders made of them).
same_picture() {
  [ -s "$1" ] && [ -s "$2" ] && [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]
}
