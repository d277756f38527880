#!/usr/bin/env bash
# Walks the start camera (first-person controller with collision response) of a small level forward
# with the Up key held, in capture mode. A red wall stands across the way and a green wall further
# on. With collision the camera stops at the red wall: the last frame is red from corner to corner.
# The same level without the collision behaviour lets the camera walk through: the frame shows the
# green wall behind.
# drivers: burning opengl
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
begin_test

cd "$work"
convert -size 4x4 xc:'#FF0000' red.png
convert -size 4x4 xc:'#00FF00' green.png
convert -size 4x4 xc:'#808080' grey.png

quad "-100 0 -50" "100 0 -50" "100 0 300" "-100 0 300" >floor.obj
quad "-100 0 100" "100 0 100" "100 60 100" "-100 60 100" >wall.obj
quad "-100 0 200" "100 0 200" "100 60 200" "-100 60 200" >back.obj

mesh() { # name, obj file, texture
  cat <<EOF
{"type": "vmsh", "name": "$1", "payload": {"collision": true, "mesh": {"mesh": {"file": "$2",
  "buffers": [{"material": {"lighting": false, "backfaceCulling": false, "layer0": {"texture": "$3"}}}]}}}}
EOF
}

cat >walk.json <<EOF
{
  "settings": {"title": "Walk", "window": {"width": 320, "height": 240, "driverType": $test_driver}},
  "scenes": [{
    "kind": 0,
    "header": {"name": "Hall", "background": "#FF0000FF"},
    "sceneGraph": {"root": {"children": [
      $(mesh floor floor.obj grey.png),
      $(mesh wall wall.obj red.png),
      $(mesh back back.obj green.png),
      {"type": "vcam", "name": "walker", "position": [0, 15, 0],
       "payload": {"target": [0, 15, 10], "active": true},
       "behaviours": [
         {"kind": "cameraFps", "moveSpeed": 0.1, "noVerticalMovement": true},
         {"kind": "collisionResponse", "radius": [6, 12, 6], "gravity": [0, -1, 0], "translation": [0, 3, 0]}
       ]}
    ]}}
  }]
}
EOF
jq '(.scenes[0].sceneGraph.root.children[] | select(.type == "vcam") | .behaviours) |= map(select(.kind != "collisionResponse"))' \
  walk.json >through.json

"$bin/vlkd-build" walk.json walk.vlkd || fail "vlkd-build walk.json"
"$bin/vlkd-build" through.json through.vlkd || fail "vlkd-build through.json"
kinds=$("$bin/vlkd-dump" walk.vlkd | jq -c '[.. | .behaviours? // empty | .[].kind]')
[ "$kinds" = '["cameraFps","collisionResponse"]' ] || fail "behaviours as dumped: $kinds"
"$bin/vlkd-publish" --driver "$test_driver" --width 320 --height 240 walk.vlkd walk
"$bin/vlkd-publish" --driver "$test_driver" --width 320 --height 240 through.vlkd through

# 40 ms frames at 0.1 units per millisecond: 4 units a frame. The red wall's face is 100 units
# ahead, the green one 200; 40 frames carry a free camera 156 units on.
echo "1 key down Up" >events.txt

start_xvfb
capture ./walk -frames:40 -step:40 -events:events.txt -capture-last:"$work/walk.png" || fail "walk: exit code $?"
capture ./through -frames:40 -step:40 -events:events.txt -capture-last:"$work/through.png" ||
  fail "through: exit code $?"

is_colour() { # pixel as r,g,b, wanted colour red|green
  local r g b
  IFS=, read -r r g b <<<"$1"
  case $2 in
    red) [ "$r" -ge 150 ] && [ "$g" -le 60 ] && [ "$b" -le 60 ] ;;
    green) [ "$r" -le 60 ] && [ "$g" -ge 150 ] && [ "$b" -le 60 ] ;;
  esac
}

# Stopped at the red wall, a few units from it: it fills the frame, its top corners included (from
# where the camera started it covered only the middle of the frame).
for point in "160 120" "5 5" "314 5" "5 234" "314 234"; do
  pixel=$(png_pixel "$work/walk.png" $point)
  is_colour "$pixel" red || fail "with collision, pixel ($point) is $pixel, not the red wall"
done
ok
# Walked through: the green wall behind is in view.
pixel=$(png_pixel "$work/through.png" 160 120)
is_colour "$pixel" green || fail "without collision, the centre is $pixel, not the green wall behind"
ok
finish_test
