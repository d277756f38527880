#!/usr/bin/env bash
# The model-viewer camera's wheel in capture mode: a grey square of 10 at the target, the camera 10
# away (its radius). The wheel turned far back, then far forwards, stops at the limits the description
# gives (wheelFurthest 2, wheelNearest 0.8: 20 and 8 away), or by default at ten times and a tenth of
# the radius (100 and 1 away); the document keeps the limits.
# drivers: burning opengl
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
begin_test --keep-going

cd "$work"
quad '-5 -5 0' '5 -5 0' '5 5 0' '-5 5 0' >square.obj
convert -size 4x4 xc:'#FFFFFF' white.png
# describe LIMITS: the scene, with LIMITS as further settings of the viewer.
describe() {
  cat <<EOF
{"settings": {"title": "Wheel", "window": {"width": 160, "height": 120, "driverType": $test_driver}},
 "scenes": [{"kind": 0, "header": {"name": "One", "background": "#FF0000FF"}, "sceneGraph": {"root": {"children": [
   {"type": "vcam", "name": "eye", "position": [0, 0, -10], "payload": {"target": [0, 0, 0], "nearValue": 0.1, "active": true},
    "behaviours": [{"kind": "cameraModelViewer", "radius": 10$1}]},
   {"type": "vmsh", "name": "square", "payload": {"mesh": {"mesh": {"file": "square.obj",
     "buffers": [{"material": {"lighting": false, "backfaceCulling": false, "layer0": {"texture": "white.png"}}}]}}}}]}}}]}
EOF
}
describe ', "wheelNearest": 0.8, "wheelFurthest": 2' >own.json
describe '' >default.json
for name in own default; do
  "$bin/vlkd-build" $name.json $name.vlkd || fail "$name.json does not build"
done
[ "$(cmp -s own.vlkd default.vlkd && echo same)" != same ] || fail "the document does not keep the limits"

start_xvfb
printf '%s\n' "1 mouse wheel -100" "4 mouse wheel 200" >wheel.txt
for name in own default; do
  capture "$bin/ostrilo-player" $name.vlkd -frames:7 -events:wheel.txt -capture:"$work/$name" 2>$name.err ||
    fail "$name: exit code $?: $(cat $name.err)"
done

# looks NAME FRAME X Y square|background WHAT
looks() {
  local want=203,203,203 found
  [ "$5" = background ] && want=0,0,255
  # The engine's OBJ material is 80 % grey.
  found=$(pixel_is "$1/frame-0000$2.png" "$3" "$4" "$want") ||
    fail "$6: pixel ($3, $4) of frame $2 of $1 is $found, not the $5"
}
# The square's half reaches 5 / (d tan 36 degrees) of the half height (60 pixels) at distance d: 21
# pixels at 20, 4 at 100, 52 at 8, all of the view at 1.
looks own 3 80 72 square "wheeled back to its furthest, 20 away: 12 pixels below the middle"
looks own 3 80 90 background "20 away: 30 pixels below the middle"
looks default 3 80 72 background "by default 100 away: 12 pixels below the middle"
looks default 3 80 60 square "100 away: the middle"
looks own 6 80 105 square "wheeled forwards to its nearest, 8 away: 45 pixels below the middle"
looks own 6 80 118 background "8 away: 58 pixels below the middle"
looks default 6 80 118 square "by default 1 away: 58 pixels below the middle"
ok

finish_test
