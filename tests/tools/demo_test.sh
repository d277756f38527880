#!/usr/bin/env bash
# The bundled demo builds from its description with the assets scripts/setup fetches, holds what the
# description says, survives dump -> build -> dump, and its start scene renders as a textured picture,
# not a cleared window. The panorama demo shows its cube with the hotspot that lies straight ahead
# drawn in the middle.
set -uo pipefail
bin=$1
assets=${OSTRILO_ASSETS:-/var/cache/ostrilo-assets}
if [ ! -d "$assets/usr/share/assimp/models" ]; then
  echo "the demo's assets are not in $assets (scripts/setup fetches them)"
  exit 77
fi
source "$OSTRILO_SOURCE_DIR/tests/integration/xvfb_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "0 passed, 1 failed"; exit 1; }

bash "$OSTRILO_SOURCE_DIR/demo/build-demo.sh" "$bin" "$work/demo" || fail "the demo does not build"
"$bin/vlkd-dump" "$work/demo/demo.vlkd" >"$work/dump.json" || fail "the demo does not dump"
[ "$(jq -c '[.scenes[].header.name]' "$work/dump.json")" = '["Cellar","Above the earth"]' ] || fail "scenes"
[ "$(jq -c '[.. | objects | select(has("type")) | .type | strings] | unique' "$work/dump.json")" = \
  '["smng","v2do","v3ds","vanm","vbll","vcam","vlgh","vmsh","vpth","vsky"]' ] || fail "node types: $(jq -c '[.. | objects | .type? | strings]' "$work/dump.json")"
[ "$(jq -c '[.. | objects | .behaviours? // empty | .[].kind] | sort' "$work/dump.json")" = \
  '["animateTextures","cameraFps","cameraModelViewer","collisionResponse","followPath","rotation"]' ] ||
  fail "behaviours: $(jq -c '[.. | objects | .behaviours? // empty | .[].kind]' "$work/dump.json")"
[ "$(jq '[.embeddedFiles[] | select(.kind == "image")] | length' "$work/dump.json")" -ge 12 ] || fail "embedded images"
[ "$(jq -c '[.embeddedFiles[] | select(.kind == "animatedMesh") | .name]' "$work/dump.json")" = '["character.b3d"]' ] ||
  fail "embedded animated mesh"
[ "$(jq -c '[.embeddedFiles[] | select(.kind == "sound") | .name]' "$work/dump.json")" = \
  '["sounds/water.ogg","sounds/fire.ogg"]' ] || fail "embedded sounds"

# The demo's dump, with its files written out, builds a document that dumps the same.
"$bin/vlkd-dump" --extract "$work/one" -o "$work/one/doc.json" "$work/demo/demo.vlkd" || fail "extracting"
"$bin/vlkd-build" "$work/one/doc.json" "$work/again.vlkd" || fail "building the dump"
"$bin/vlkd-dump" --extract "$work/two" -o "$work/two/doc.json" "$work/again.vlkd" || fail "dumping again"
diff -u "$work/one/doc.json" "$work/two/doc.json" >"$work/diff" || fail "the dumps differ: $(head -20 "$work/diff")"

"$bin/vlkd-publish" --driver 2 --width 320 --height 240 "$work/demo/demo.vlkd" "$work/presentation" || fail "publishing"
start_xvfb
capture "$work/presentation" -frames:3 -capture-last:"$work/shot.png" || fail "playing the demo: exit code $?"
colours=$(convert "$work/shot.png" -format %k info:)
[ "$colours" -gt 1000 ] || fail "the start scene shows only $colours colours"

# The start camera walks: it falls onto the cellar's floor and walks forward for two seconds. It
# must neither fall through the floor nor leave through a wall, so the cellar still fills the
# picture: little of it is the scene's background colour.
printf '%s\n' "25 key down Up" "75 key up Up" >"$work/walk.events"
capture "$work/presentation" -frames:90 -events:"$work/walk.events" -capture:"$work/walk" ||
  fail "walking in the demo: exit code $?"
cmp -s "$work/walk/frame-00024.png" "$work/walk/frame-00089.png" && fail "walking forward changed nothing"
background=$(convert "$work/walk/frame-00089.png" -fill black +opaque '#101418' -fill white -opaque '#101418' \
  -format '%[fx:int(mean*100)]' info:)
[ "$background" -lt 30 ] || fail "after the walk $background% of the picture is background: the camera left the cellar"

# Above the earth: the boat sails its route and a drag orbits the camera around it.
jq '.startScene = {"index": 1}' "$work/demo/demo.json" >"$work/demo/earth.json"
"$bin/vlkd-build" "$work/demo/earth.json" "$work/demo/earth.vlkd" || fail "building the second scene as start scene"
"$bin/vlkd-publish" --driver 2 --width 320 --height 240 "$work/demo/earth.vlkd" "$work/earth" || fail "publishing it"
printf '%s\n' "30 mouse move 160 120" "31 mouse down left" "32 mouse move 220 140" "50 mouse move 260 150" \
  "70 mouse up left" >"$work/orbit.events"
capture "$work/earth" -frames:31 -capture-last:"$work/still.png" || fail "playing the second scene: exit code $?"
capture "$work/earth" -frames:31 -events:"$work/orbit.events" -capture-last:"$work/sailed.png" ||
  fail "playing the second scene: exit code $?"
capture "$work/earth" -frames:71 -events:"$work/orbit.events" -capture-last:"$work/orbited.png" ||
  fail "playing the second scene: exit code $?"
cmp -s "$work/still.png" "$work/sailed.png" || fail "input before the drag changed the picture"
changed=$(compare -metric AE "$work/sailed.png" "$work/orbited.png" null: 2>&1 || true)
[ "${changed%% *}" -gt 20000 ] || fail "the drag and the sailing changed only $changed pixels"

"$bin/vlkd-dump" "$work/demo/panorama.vlkd" >"$work/panorama.json" || fail "the panorama does not dump"
[ "$(jq -c '[.scenes[].kind]' "$work/panorama.json")" = '[1]' ] || fail "panorama scene kind"
[ "$(jq '[.. | objects | select(.type? == "hspt")] | length' "$work/panorama.json")" = 3 ] || fail "hotspots"
"$bin/vlkd-publish" --driver 2 --width 320 --height 240 "$work/demo/panorama.vlkd" "$work/panorama" ||
  fail "publishing the panorama"
capture "$work/panorama" -frames:3 -capture-last:"$work/shot.png" || fail "playing the panorama: exit code $?"
colours=$(convert "$work/shot.png" -format %k info:)
[ "$colours" -gt 1000 ] || fail "the panorama shows only $colours colours"
centre=$(png_pixel "$work/shot.png" 160 120)
IFS=, read -r r g b <<<"$centre"
[ "$r" -ge 120 ] && [ "$g" -ge 120 ] && [ "$b" -le 60 ] || fail "the crystal hotspot is not in the middle: $centre"
echo "1 passed, 0 failed"
