#!/usr/bin/env bash
# The bundled demo builds without a warning from its description with the assets scripts/setup fetches,
# holds what the description says, survives dump -> build -> dump, and its start scene renders as a textured picture,
# not a cleared window. Its triggers work: a click hides the chest, P goes to the panorama and back,
# the door slides open as the camera walks by, a timer turns the walker after two seconds, Space
# shoots the fighters, and the lantern's crackle grows louder as the camera walks towards it. The
# panorama demo shows its cube with the hotspot that lies straight ahead drawn in the middle.
set -uo pipefail
bin=$1
assets=${OSTRILO_ASSETS:-/var/cache/ostrilo-assets}
if [ ! -d "$assets/usr/share/assimp/models" ]; then
  echo "the demo's assets are not in $assets (scripts/setup fetches them)"
  exit 77
fi
source "$OSTRILO_SOURCE_DIR/tests/integration/xvfb_lib.sh"
begin_test

bash "$OSTRILO_SOURCE_DIR/demo/build-demo.sh" "$bin" "$work/demo" 2>"$work/build-demo.err" ||
  fail "the demo does not build: $(cat "$work/build-demo.err")"
# The demo's own props load whole: the build has nothing to warn about.
! grep -q "warning" "$work/build-demo.err" || fail "the demo builds with warnings: $(cat "$work/build-demo.err")"
"$bin/vlkd-dump" "$work/demo/demo.vlkd" >"$work/dump.json" || fail "the demo does not dump"
[ "$(jq -c '[.scenes[].header.name]' "$work/dump.json")" = '["Cellar","Above the earth","Earth panorama"]' ] || fail "scenes"
[ "$(jq -c '[.. | objects | select(has("type")) | .type | strings] | unique' "$work/dump.json")" = \
  '["hspt","unkn","v2do","v3ds","vanm","vbll","vcam","vlgh","vmsh","vpth","vsky"]' ] || fail "node types: $(jq -c '[.. | objects | .type? | strings]' "$work/dump.json")"
[ "$(jq -c '[.. | objects | .behaviours? // empty | .[].kind] | sort' "$work/dump.json")" = \
  '["animateTextures","cameraFps","cameraModelViewer","collisionResponse","followPath","gameCharacter","gameCharacter","onClick","onClick","onCollide","onKeyPress","onKeyPress","onKeyPress","rotation","timer"]' ] ||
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
# ... and that document is the demo itself, byte for byte: every float keeps its bits.
cmp "$work/demo/demo.vlkd" "$work/again.vlkd" || fail "the demo built from its dump differs from the demo"
"$bin/vlkd-dump" --extract "$work/pano" -o "$work/pano/doc.json" "$work/demo/panorama.vlkd" || fail "extracting the panorama"
"$bin/vlkd-build" "$work/pano/doc.json" "$work/pano-again.vlkd" || fail "building the panorama's dump"
cmp "$work/demo/panorama.vlkd" "$work/pano-again.vlkd" || fail "the panorama demo built from its dump differs"
# The character's named ranges and speed are shown, and an edited range is built into the document.
character='.embeddedFiles[] | select(.name == "character.b3d")'
[ "$(jq -c "[$character | .ranges[] | select(.name == \"walk\") | .begin, .end], ($character | .animationSpeed)" "$work/one/doc.json")" = \
  '[168,187]'$'\n''0.03' ] || fail "ranges and speed: $(jq -c "$character | [.ranges, .animationSpeed]" "$work/one/doc.json")"
jq "($character | .ranges[] | select(.name == \"walk\") | .end) = 190 | ($character | .animationSpeed) = 0.05" \
  "$work/one/doc.json" >"$work/one/edited.json"
"$bin/vlkd-build" "$work/one/edited.json" "$work/edited.vlkd" || fail "building edited ranges"
"$bin/vlkd-dump" "$work/edited.vlkd" >"$work/edited.json" || fail "dumping edited ranges"
[ "$(jq -c "[$character | .ranges[] | select(.name == \"walk\") | .end], ($character | .animationSpeed)" "$work/edited.json")" = \
  '[190]'$'\n''0.05' ] || fail "edited ranges: $(jq -c "$character | [.ranges, .animationSpeed]" "$work/edited.json")"

"$bin/vlkd-publish" --driver 2 --width 320 --height 240 "$work/demo/demo.vlkd" "$work/presentation" || fail "publishing"
# A Release build publishes the demo, engine and all, in at most 5 MB.
if [ "${OSTRILO_BUILD_TYPE:-}" = Release ] && [ "${OSTRILO_SANITIZED:-OFF}" != ON ]; then
  [ "$(stat -c %s "$work/presentation")" -le $((5 * 1024 * 1024)) ] ||
    fail "the published demo takes $(stat -c %s "$work/presentation") bytes"
fi
start_xvfb
capture "$work/presentation" -frames:3 -capture-last:"$work/shot.png" || fail "playing the demo: exit code $?"
colours=$(convert "$work/shot.png" -format %k info:)
[ "$colours" -gt 1000 ] || fail "the start scene shows only $colours colours"
# The README's video recipe, as it stands: published with the document's own settings (the default
# driver, OpenGL), every captured frame is the picture drawn. (Mesa's modules escape a sanitizer
# build's leak suppressions, so this run goes without the leak check.)
"$bin/vlkd-publish" "$work/demo/demo.vlkd" "$work/show" >/dev/null || fail "publishing as the README does"
(cd "$work" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" capture ./show -capture:frames -frames:5) ||
  fail "the README's recipe: exit code $?"
[ "$(ls "$work/frames" | wc -l)" = 5 ] || fail "the README's recipe wrote $(ls "$work/frames" | wc -l) frames"
for frame in "$work"/frames/frame-*.png; do
  colours=$(convert "$frame" -format %k info:)
  [ "$colours" -gt 1000 ] || fail "the README's recipe: $(basename "$frame") shows only $colours colours"
done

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

# The same demo with one trigger taken out, published: the frames that differ from the whole demo's
# are what that trigger did.
without() { # name, jq filter over the behaviours of a node
  jq "(.scenes[].sceneGraph.root.children[] | select(.name == \"$1\") | .behaviours) |= map(select($2))" \
    "$work/demo/demo.json" >"$work/demo/without-$1.json"
  "$bin/vlkd-build" "$work/demo/without-$1.json" "$work/demo/without-$1.vlkd" || fail "building the demo without $1's trigger"
  "$bin/vlkd-publish" --driver 2 --width 320 --height 240 "$work/demo/without-$1.vlkd" "$work/without-$1" ||
    fail "publishing the demo without $1's trigger"
}
differ() { # png, png: how many pixels differ
  local changed
  changed=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
  echo "${changed%% *}"
}

# The start camera looks at the chest: a click (at the middle, where the camera keeps the pointer)
# hides it; without the chest's trigger the click changes nothing.
printf '%s\n' "4 mouse down left" "5 mouse up left" >"$work/click.events"
without chest 'false'
capture "$work/presentation" -frames:8 -capture-last:"$work/still.png" || fail "playing the demo: exit code $?"
capture "$work/presentation" -frames:8 -events:"$work/click.events" -capture-last:"$work/clicked.png" ||
  fail "clicking in the demo: exit code $?"
capture "$work/without-chest" -frames:8 -events:"$work/click.events" -capture-last:"$work/unclicked.png" ||
  fail "clicking in the demo without the chest's trigger: exit code $?"
[ "$(differ "$work/still.png" "$work/clicked.png")" -gt 300 ] || fail "the click did not hide the chest"
[ "$(differ "$work/still.png" "$work/unclicked.png")" = 0 ] || fail "a click without the trigger changed the picture"

# P shows the panorama, its crystal in the middle; P there comes back to the cellar.
is_crystal() {
  local r g b
  IFS=, read -r r g b <<<"$(png_pixel "$1" 160 120)"
  [ "$r" -ge 120 ] && [ "$g" -ge 120 ] && [ "$b" -le 60 ]
}
echo "4 key down P" >"$work/p.events"
printf '%s\n' "4 key down P" "5 key up P" "10 key down P" >"$work/pp.events"
capture "$work/presentation" -frames:8 -events:"$work/p.events" -capture-last:"$work/pano.png" || fail "P: exit code $?"
is_crystal "$work/pano.png" || fail "P did not switch to the panorama: $(png_pixel "$work/pano.png" 160 120)"
capture "$work/presentation" -frames:14 -events:"$work/pp.events" -capture-last:"$work/back.png" || fail "P, P: exit code $?"
is_crystal "$work/back.png" && fail "P in the panorama did not switch back"
[ "$(convert "$work/back.png" -format %k info:)" -gt 1000 ] || fail "back in the cellar the picture is flat"

# The door slides aside as the walking camera comes near: before the walk the picture is the same as
# without the door's trigger, during the walk it is not.
without door 'false'
capture "$work/without-door" -frames:41 -events:"$work/walk.events" -capture:"$work/closed" ||
  fail "walking in the demo without the door's trigger: exit code $?"
[ "$(differ "$work/walk/frame-00024.png" "$work/closed/frame-00024.png")" = 0 ] || fail "the door moved too early"
[ "$(differ "$work/walk/frame-00040.png" "$work/closed/frame-00040.png")" -gt 300 ] || fail "the door did not move"

# The lantern's crackle is a 3D sound at the lantern, which the walk passes. Heard without the demo's
# 2D dripping water, the walk's sound against standing still's, in windows of 5 frames (200 ms): the
# same samples until the walk begins at frame 25, then louder window by window, until at frames 50 to
# 55 it is more than four times as loud.
jq '(.scenes[].sceneGraph.root.children) |= map(select(.name != "dripping water"))' "$work/demo/demo.json" \
  >"$work/demo/dry.json"
"$bin/vlkd-build" "$work/demo/dry.json" "$work/demo/dry.vlkd" 2>/dev/null || fail "building the demo without water"
"$bin/vlkd-publish" --driver 2 --width 320 --height 240 "$work/demo/dry.vlkd" "$work/dry" || fail "publishing it"
capture "$work/dry" -frames:55 -capture-sound:"$work/still.wav" || fail "standing by the lantern: exit code $?"
capture "$work/dry" -frames:55 -events:"$work/walk.events" -capture-sound:"$work/walked.wav" ||
  fail "walking to the lantern: exit code $?"
cmp -s -n $((44 + 25 * 1920 * 4)) "$work/still.wav" "$work/walked.wav" || fail "the sound changed before the walk"
rms() { # wav, first frame of the window
  sox "$1" -n trim "$(($2 * 1920))s" 9600s remix - stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'
}
previous=1
for frame in 25 30 35 40 45 50; do
  ratio=$(awk -v a="$(rms "$work/walked.wav" $frame)" -v b="$(rms "$work/still.wav" $frame)" 'BEGIN { print a / b }')
  echo "the lantern from frame $frame on: $ratio times as loud as standing still"
  awk -v r="$ratio" -v p="$previous" 'BEGIN { exit !(r > p * 1.05) }' ||
    fail "from frame $frame the lantern is $ratio times as loud, after $previous"
  previous=$ratio
done
awk -v r="$ratio" 'BEGIN { exit !(r > 4) }' || fail "next to the lantern it is only $ratio times as loud"

# The walker's timer turns it every 2000 ms from the start: frame 50 (2000 ms) is the same without the
# timer, frame 51 is not.
without walker 'false'
for frames in 51 52; do
  capture "$work/presentation" -frames:$frames -capture-last:"$work/timer-$frames.png" || fail "timer: exit code $?"
  capture "$work/without-walker" -frames:$frames -capture-last:"$work/untimed-$frames.png" || fail "timer: exit code $?"
done
[ "$(differ "$work/timer-51.png" "$work/untimed-51.png")" = 0 ] || fail "the timer ran before its interval"
[ "$(differ "$work/timer-52.png" "$work/untimed-52.png")" -gt 100 ] || fail "the timer did not turn the walker"

# The red and the blue fighter fight each other, and Space shoots from the camera at what lies in the
# middle of the picture. With the camera aimed at the red fighter, two shots fell it: up to the first
# shot the frames are those of the demo without shots, afterwards the fighter no longer stands where
# it stood. The same keys change nothing without the camera's shoot trigger, nor when the camera looks
# past the fighters (at the chest, as the demo starts).
jq '(.scenes[0].sceneGraph.root.children[] | select(.name == "entrance camera") | .payload.target) |= [-25, 9, 25]' \
  "$work/demo/demo.json" >"$work/demo/aimed.json"
jq '(.scenes[0].sceneGraph.root.children[] | select(.name == "entrance camera") | .behaviours) |= map(select(.kind != "onKeyPress"))' \
  "$work/demo/aimed.json" >"$work/demo/unarmed.json"
for variant in aimed unarmed; do
  "$bin/vlkd-build" "$work/demo/$variant.json" "$work/demo/$variant.vlkd" || fail "building the $variant demo"
  "$bin/vlkd-publish" --driver 2 --width 320 --height 240 "$work/demo/$variant.vlkd" "$work/$variant" ||
    fail "publishing the $variant demo"
done
printf '%s\n' "30 key down Space" "31 key up Space" "35 key down Space" "36 key up Space" >"$work/shots.events"
capture "$work/aimed" -frames:45 -capture:"$work/calm" || fail "the aimed demo: exit code $?"
capture "$work/aimed" -frames:45 -events:"$work/shots.events" -capture:"$work/shot" || fail "shooting: exit code $?"
capture "$work/unarmed" -frames:45 -events:"$work/shots.events" -capture-last:"$work/unarmed.png" ||
  fail "the demo without the shoot trigger: exit code $?"
[ "$(differ "$work/calm/frame-00029.png" "$work/shot/frame-00029.png")" = 0 ] || fail "the picture changed before the first shot"
[ "$(differ "$work/calm/frame-00044.png" "$work/unarmed.png")" = 0 ] || fail "Space did something without the shoot trigger"
# The red fighter's upper body, below the middle of the picture while it stands.
convert "$work/calm/frame-00044.png" -crop 30x40+145+120 +repage "$work/standing.png"
convert "$work/shot/frame-00044.png" -crop 30x40+145+120 +repage "$work/fallen.png"
[ "$(differ "$work/standing.png" "$work/fallen.png")" -gt 500 ] || fail "the shots did not fell the red fighter"
capture "$work/presentation" -frames:45 -capture-last:"$work/unshot.png" || fail "playing the demo: exit code $?"
capture "$work/presentation" -frames:45 -events:"$work/shots.events" -capture-last:"$work/missed.png" ||
  fail "shooting past the fighters: exit code $?"
[ "$(differ "$work/unshot.png" "$work/missed.png")" = 0 ] || fail "shots past the fighters changed the picture"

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
ok
finish_test
