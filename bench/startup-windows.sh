#!/usr/bin/env bash
# Start-up of the published demo on Windows (the .exe under wine64) against Linux, with Burning's
# Video under Xvfb: the time from process start to the first frame on disk, each against a
# presentation of one empty scene published the same way for the same system (the baseline: the
# player, the engine and, on Windows, wine on their own), measured in the same run.
#
#   bench/startup-windows.sh LINUX_BIN WINDOWS_BIN [RUNS]     (RUNS: 5)
#
# Prints the median of RUNS runs of each and the ratios: demo to empty on each system, and Windows to
# Linux for the demo and for the empty presentation. Needs the demo's assets (scripts/setup), wine64
# and a wine prefix (WINEPREFIX, by default WINDOWS_BIN/../wine, made on first use).
set -euo pipefail
lin=$(cd "$1" && pwd)
win=$(cd "$2" && pwd)
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
export OSTRILO_WINE_PREFIX=${WINEPREFIX:-$win/../wine}
source "$here/../tests/windows/wine_lib.sh"
wine_prepare
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

bash "$here/../demo/build-demo.sh" "$lin" demo >/dev/null 2>&1
printf '{"scenes": [{"header": {"name": "Empty"}}]}\n' >empty.json
"$lin/vlkd-build" empty.json empty.vlkd >/dev/null
for name in demo empty; do
  document=$name.vlkd
  [ "$name" = demo ] && document=demo/demo.vlkd
  "$lin/vlkd-publish" --no-pack --driver 2 --width 640 --height 480 "$document" "linux-$name"
  "$lin/vlkd-publish" --player "$win/ostrilo-player.exe" --driver 2 --width 640 --height 480 "$document" \
    "windows-$name.exe"
done

start_xvfb
# Milliseconds from start to the first frame's PNG, the median of the runs.
median_ms() {
  local times=() start
  for _ in $(seq "$runs"); do
    rm -f first.png
    start=$(date +%s%N)
    "$@" -frames:1 -capture-last:first.png >/dev/null 2>&1
    [ -s first.png ] || { echo "no first frame from $*" >&2; exit 1; }
    times+=($((($(date +%s%N) - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

linux_demo=$(median_ms ./linux-demo)
linux_empty=$(median_ms ./linux-empty)
windows_demo=$(median_ms wine_run ./windows-demo.exe)
windows_empty=$(median_ms wine_run ./windows-empty.exe)
echo "start to the first frame (median of $runs): Linux demo $linux_demo ms, empty $linux_empty ms;" \
  "Windows under wine demo $windows_demo ms, empty $windows_empty ms"
echo "demo / empty: Linux $(ratio "$linux_demo" "$linux_empty"), Windows $(ratio "$windows_demo" "$windows_empty")"
echo "Windows / Linux: demo $(ratio "$windows_demo" "$linux_demo"), empty $(ratio "$windows_empty" "$linux_empty")"
