#!/usr/bin/env bash
# wine.sh PROGRAM.exe ARGS...: runs a Windows program under wine64 with the build's own wine prefix
# ($OSTRILO_WINE_PREFIX, by default wine/ beside the program's bin/; made on first use), in an Xvfb
# display of its own unless DISPLAY is set; exits with the program's exit code.
source "$(dirname "${BASH_SOURCE[0]}")/wine_lib.sh"
export OSTRILO_WINE_PREFIX=${OSTRILO_WINE_PREFIX:-$(cd "$(dirname "$1")/.." && pwd)/wine}
wine_prepare || exit 1
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb || exit 1
fi
wine_run "$@"
