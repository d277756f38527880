#!/usr/bin/env bash
# glTF models imported by vlkd-build, played in a real window on each driver: the textured
# box shows its image in all three glTF forms (separate files, one .glb, data URIs), and the skinned
# strip bends as its animation plays.
# drivers: burning opengl
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
models=${OSTRILO_ASSETS:-/var/cache/ostrilo-assets}/usr/share/assimp/models/glTF2
if [ ! -d "$models" ]; then
  echo "the assimp test models are not in $models (scripts/setup fetches them)"
  exit 77
fi
source "$here/xvfb_lib.sh"
begin_test --keep-going

# build NAME NODE: publishes a document whose scene holds NODE and a camera 2.5 in front of the origin.
build() {
  cat >"$work/$1.json" <<JSON
{
  "embeddedFiles": [{"kind": "animatedMesh", "name": "strip", "file": "$models/simple_skin/simple_skin.gltf"}],
  "scenes": [{"header": {"background": "#FF203040"}, "sceneGraph": {"root": {
    "payload": {"red": 1, "green": 1, "blue": 1, "alpha": 1},
    "children": [$2, {"type": "vcam", "position": [0.5, 0.5, -2.5], "payload": {"target": [0.5, 0.5, 0], "active": true}}]}}}]
}
JSON
  "$bin/vlkd-build" "$work/$1.json" "$work/$1.vlkd" &&
    "$bin/vlkd-publish" --driver "$test_driver" --width 160 --height 120 "$work/$1.vlkd" "$work/$1"
}

# Pixels of picture $1 whose colour is far from the background: "count greenish bluish".
census() {
  convert "$1" -depth 8 txt:- | awk -F'[ ,:()]+' 'NR > 1 && ($3 - 32)^2 + ($4 - 48)^2 + ($5 - 64)^2 > 400 {
    n++; if ($4 > $3 + 40 && $4 > $5) g++; if ($5 > $3 + 40) b++ } END { print n + 0, g + 0, b + 0 }'
}

start_xvfb
for form in BoxTextured-glTF/BoxTextured.gltf BoxTextured-glTF-Binary/BoxTextured.glb \
  BoxTextured-glTF-Embedded/BoxTextured.gltf; do
  name=$(basename "$(dirname "$form")")
  if ! build "$name" "{\"type\": \"vmsh\", \"position\": [0.5, 0.5, 0], \"rotation\": [30, 40, 0],
      \"payload\": {\"mesh\": {\"mesh\": {\"file\": \"$models/$form\"}}}}"; then
    fail "$name does not build"; continue
  fi
  capture "$work/$name" -frames:2 -capture-last:"$work/$name.png" || { fail "$name: exit code $?"; continue; }
  # The logo's green hills and blue sky both show on the box.
  read -r count green blue <<<"$(census "$work/$name.png")"
  if [ "$count" -ge 1000 ] && [ "$green" -ge 100 ] && [ "$blue" -ge 100 ]; then
    ok
  else
    fail "$name shows $count pixels, $green green and $blue blue"
  fi
done

# The strip at rest and 2 s into its animation (40 frames of 50 ms): where it has swung away, the
# background shows.
if build strip '{"type": "vanm", "payload": {"mesh": "strip", "startFrame": 0, "endFrame": 165, "speed": 0.03},
    "materials": [{"lighting": false, "backfaceCulling": false}]}'; then
  capture "$work/strip" -frames:1 -step:50 -capture-last:"$work/rest.png" &&
    capture "$work/strip" -frames:41 -step:50 -capture-last:"$work/bent.png" || fail "strip: exit code $?"
  differing=$(compare -metric AE "$work/rest.png" "$work/bent.png" /dev/null 2>&1 || true)
  read -r count _ <<<"$(census "$work/rest.png")"
  if [ "$count" -ge 500 ] && [ "${differing%% *}" -ge 300 ]; then
    ok
  else
    fail "the strip does not bend: $count pixels at rest, $differing differ"
  fi
else
  fail "the strip does not build"
fi
finish_test
