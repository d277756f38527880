#!/usr/bin/env bash
# Start-up of the published demo with Burning's Video under Xvfb (packed, and not packed): the time
# from process start to the first frame on disk and the peak memory, against a presentation of one
# empty scene published the same way (the baseline: the player and the engine on their own), measured
# in the same run.
#
#   bench/startup.sh BIN_DIR [RUNS]      (BIN_DIR: a build's bin folder; RUNS: 5)
#
# Prints the median of RUNS runs of each, the document's mesh and texture data (decoded images at
# 4 bytes a pixel, mesh records as stored) and the ratio of the demo's extra peak memory to that data.
# Needs the demo's assets (scripts/setup) and GNU time.
set -euo pipefail
bin=$(cd "$1" && pwd)
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/integration/xvfb_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$here/../demo/build-demo.sh" "$bin" "$work/demo" >/dev/null 2>&1
printf '{"scenes": [{"header": {"name": "Empty"}}]}\n' >"$work/empty.json"
"$bin/vlkd-build" "$work/empty.json" "$work/empty.vlkd" >/dev/null
for name in demo empty; do
  document="$work/$name.vlkd"
  [ "$name" = demo ] && document="$work/demo/demo.vlkd"
  "$bin/vlkd-publish" --driver 2 --width 640 --height 480 "$document" "$work/show-$name"
done
# The same demo with its player not packed: what inflating the player costs.
"$bin/vlkd-publish" --no-pack --driver 2 --width 640 --height 480 "$work/demo/demo.vlkd" "$work/show-plain"

# The mesh and texture data the demo's document holds.
"$bin/vlkd-dump" --extract "$work/parts" -o "$work/parts/doc.json" "$work/demo/demo.vlkd"
texture_bytes=0
while IFS= read -r -d '' image; do
  pixels=$(identify -format '%w*%h\n' "$image" | head -n 1)
  texture_bytes=$((texture_bytes + 4 * pixels))
done < <(find "$work/parts" -type f \( -name '*.png' -o -name '*.jpg' -o -name '*.bmp' -o -name '*.tga' \) -print0)
mesh_bytes=$(find "$work/parts" -type f \( -name '*.vlkmesh' -o -name '*.vlkanim' \) -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')

start_xvfb
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One run of published program $1: prints "milliseconds-to-first-frame peak-kilobytes".
run_once() {
  local out="$work/run"
  rm -rf "$out"
  mkdir -p "$out"
  local start
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$out/time" "$1" -frames:2 -capture:"$out/frames" >/dev/null 2>&1
  local first
  first=$(stat -c '%.9Y' "$out/frames/frame-00000.png" | tr -d .)
  echo "$(((first - start) / 1000000)) $(cat "$out/time")"
}

for name in empty demo plain; do
  : >"$work/$name.times"
  : >"$work/$name.peaks"
  run_once "$work/show-$name" >/dev/null # warms the file cache
  for _ in $(seq 1 "$runs"); do
    read -r ms kb < <(run_once "$work/show-$name")
    echo "$ms" >>"$work/$name.times"
    echo "$kb" >>"$work/$name.peaks"
  done
done

demo_ms=$(median <"$work/demo.times")
empty_ms=$(median <"$work/empty.times")
demo_kb=$(median <"$work/demo.peaks")
empty_kb=$(median <"$work/empty.peaks")
data_kb=$(((texture_bytes + mesh_bytes) / 1024))
echo "published demo: $(stat -c %s "$work/show-demo") bytes; empty presentation: $(stat -c %s "$work/show-empty") bytes"
plain_ms=$(median <"$work/plain.times")
echo "first frame: demo ${demo_ms} ms, empty ${empty_ms} ms, demo not packed ${plain_ms} ms (median of $runs)"
awk -v d="$demo_ms" -v e="$empty_ms" -v p="$plain_ms" \
  'BEGIN { printf "first frame ratios: demo / empty %.2f, demo packed / not packed %.2f\n", d / e, d / p }'
echo "peak memory: demo ${demo_kb} KB, empty ${empty_kb} KB"
echo "document data: textures $((texture_bytes / 1024)) KB decoded, meshes $((mesh_bytes / 1024)) KB"
awk -v d="$demo_kb" -v e="$empty_kb" -v data="$data_kb" \
  'BEGIN { printf "demo peak - empty peak = %d KB = %.2f x the mesh and texture data (target: under 2)\n", d - e, (d - e) / data }'
