#!/usr/bin/env bash
# Live reload of the demo: from saving a change to demo.json to the first frame that shows the rebuilt
# document, as the player itself reports it (ostrilo-player --watch, a real window under Xvfb with
# focus, Burning's Video), against the time vlkd-build takes to build the same description on its own,
# measured in the same run (the baseline: what the build alone costs).
#
#   bench/watch_reload.sh BIN_DIR [RUNS]      (BIN_DIR: a build's bin folder; RUNS: 9)
#
# Prints the median of RUNS changes and of RUNS builds, and their ratio. Needs the demo's assets
# (scripts/setup), xdotool and jq.
set -euo pipefail
bin=$(cd "$1" && pwd)
runs=${2:-9}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/integration/xvfb_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$here/../demo/build-demo.sh" "$bin" "$work/demo" >/dev/null 2>&1
description="$work/demo/demo.json"
# The software renderer in a window of its own size, so that frames cost the same on every machine.
jq '.settings.window.driverType = 2' "$description" >"$work/d.json" && mv "$work/d.json" "$description"
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/builds"
for _ in $(seq 1 "$runs"); do
  start=$(date +%s%N)
  "$bin/vlkd-build" "$description" "$work/built.vlkd" 2>/dev/null
  echo $((($(date +%s%N) - start) / 1000000)) >>"$work/builds"
done

start_xvfb
title=$(jq -r '.settings.title' "$description")
"$bin/ostrilo-player" --watch "$description" -windowed 2>"$work/player.err" >/dev/null &
player=$!
chain_exit_trap "kill $player 2>/dev/null || true"
window=$(wait_for_window "$title")
xdotool windowfocus "$window"
sleep 1

: >"$work/changes"
for run in $(seq 1 "$runs"); do
  before=$(grep -c "reloaded: on screen" "$work/player.err" || true)
  # A change the build must read: the start scene's background colour, one shade apart each time.
  jq --arg c "$(printf '#FF%02X2020' $((run * 8)))" '.scenes[0].header.background = $c' "$description" >"$work/d.json"
  mv "$work/d.json" "$description"
  for _ in $(seq 1 100); do
    [ "$(grep -c "reloaded: on screen" "$work/player.err" || true)" -gt "$before" ] && break
    sleep 0.05
  done
  line=$(grep "reloaded: on screen" "$work/player.err" | tail -n 1)
  seconds=$(sed -n 's/.*on screen \([0-9.]*\) s after.*/\1/p' <<<"$line")
  [ -n "$seconds" ] || { echo "no reload reported: $(tail -n 3 "$work/player.err")" >&2; exit 1; }
  awk -v s="$seconds" 'BEGIN { printf "%d\n", s * 1000 }' >>"$work/changes"
  sleep 0.3
done

change=$(median <"$work/changes")
build=$(median <"$work/builds")
echo "demo: change to screen ${change} ms (median of $runs), vlkd-build alone ${build} ms"
awk -v c="$change" -v b="$build" 'BEGIN { printf "ratio change-to-screen / build: %.2f\n", c / (b > 0 ? b : 1) }'
