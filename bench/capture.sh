#!/usr/bin/env bash
# What a capture costs per frame on each driver: the published demo (640 x 480) plays FRAMES frames in
# capture mode under Xvfb on Burning's Video and on OpenGL (Mesa), without pictures (the baseline),
# reading every frame's picture but writing only the last (-capture-last:, the read alone), and
# writing every frame as a PNG (-capture:), all measured in the same run.
#
#   bench/capture.sh BIN_DIR [FRAMES] [RUNS]      (FRAMES: 100, RUNS: 3)
#
# Prints, per driver, the median run times, the cost per frame of the read and of read + PNG, and each
# run's ratio to the baseline. Needs the demo's assets (scripts/setup).
set -euo pipefail
bin=$(cd "$1" && pwd)
frames=${2:-100}
runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/integration/xvfb_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ALSOFT_DRIVERS=null

bash "$here/../demo/build-demo.sh" "$bin" "$work/demo" >/dev/null 2>&1
start_xvfb
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Milliseconds of one run of program $1 with the remaining arguments.
run_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

for driver in 2 4; do
  name="Burning's Video"
  [ "$driver" = 4 ] && name="OpenGL (the default driver, through Mesa)"
  "$bin/vlkd-publish" --driver "$driver" --width 640 --height 480 "$work/demo/demo.vlkd" "$work/show" >/dev/null
  run_ms "$work/show" -frames:2 >/dev/null # warms the file cache
  : >"$work/plain" ; : >"$work/read" ; : >"$work/png"
  for _ in $(seq 1 "$runs"); do
    run_ms "$work/show" -frames:"$frames" >>"$work/plain"
    run_ms "$work/show" -frames:"$frames" -capture-last:"$work/last.png" >>"$work/read"
    rm -rf "$work/frames"
    run_ms "$work/show" -frames:"$frames" -capture:"$work/frames" >>"$work/png"
  done
  plain=$(median <"$work/plain")
  read=$(median <"$work/read")
  png=$(median <"$work/png")
  echo "$name, $frames frames of 640 x 480 (median of $runs runs):"
  awk -v p="$plain" -v r="$read" -v g="$png" -v f="$frames" 'BEGIN {
    printf "  no pictures %d ms, reading every picture %d ms, every picture as PNG %d ms\n", p, r, g
    printf "  per frame: the read %.2f ms, read and PNG %.2f ms (a frame without pictures: %.2f ms)\n", (r - p) / f, (g - p) / f, p / f
    printf "  ratio to the run without pictures: read %.2f, read and PNG %.2f\n", r / p, g / p }'
done
