#!/usr/bin/env bash
# Triggers in capture mode. A hall shows a red box in front of a green wall; a click on the box hides
# it, so the frames after the click show the wall where the box was. The S key switches to a blue
# scene in the middle of a list whose next action hides the box; S in the blue scene switches back,
# and the hall shows the box hidden by the rest of that list.
# drivers: burning opengl
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
begin_test

cd "$work"
convert -size 4x4 xc:'#FF0000' red.png
convert -size 4x4 xc:'#00FF00' green.png
convert -size 4x4 xc:'#0000FF' blue.png

quad "-10 5 50" "10 5 50" "10 25 50" "-10 25 50" >box.obj
quad "-300 -200 200" "300 -200 200" "300 200 200" "-300 200 200" >wall.obj

mesh() { # id, name, obj file, texture, behaviours
  cat <<EOF
{"type": "vmsh", "id": $1, "name": "$2", "payload": {"collision": true, "mesh": {"mesh": {"file": "$3",
  "buffers": [{"material": {"lighting": false, "backfaceCulling": false, "layer0": {"texture": "$4"}}}]}}},
 "behaviours": $5}
EOF
}
camera() {
  echo '{"type": "vcam", "name": "eye", "position": [0, 15, 0], "payload": {"target": [0, 15, 10], "active": true}}'
}

overlay() { # name, colour: a square in the top left corner
  echo '{"type": "v2do", "name": "'"$1"'", "payload": {"pixelMode": true, "rectangle": {"x": 0, "y": 0, "width": 40, "height": 40}, "backgroundColor": "'"$2"'"}}'
}

cat >triggers.json <<EOF
{
  "settings": {"title": "Triggers", "window": {"width": 320, "height": 240, "driverType": $test_driver}},
  "scenes": [
    {"kind": 0, "header": {"name": "Hall", "background": "#FF000000"},
     "sceneGraph": {"root": {"children": [
       $(camera),
       $(mesh 5 box box.obj red.png '[{"kind": "onClick", "action": [{"kind": "setVisibility", "currentNode": true}]}]'),
       $(mesh 6 wall wall.obj green.png '[{"kind": "onKeyPress", "key": "S", "action": [
           {"kind": "switchToScene", "scene": "Blue"},
           {"kind": "setVisibility", "node": "box"}]}]'),
       $(overlay hallmark '#FFFFFF00')
     ]}}},
    {"kind": 0, "header": {"name": "Blue", "background": "#FF000000"},
     "sceneGraph": {"root": {"children": [
       $(camera),
       $(mesh 7 sea wall.obj blue.png '[{"kind": "onKeyPress", "key": "S", "action": [{"kind": "switchToScene", "scene": "Hall"}]}]'),
       $(overlay bluemark '#FFFF00FF')
     ]}}}
  ]
}
EOF
"$bin/vlkd-build" triggers.json triggers.vlkd || fail "vlkd-build triggers.json"
kinds=$("$bin/vlkd-dump" triggers.vlkd | jq -c '[.. | .behaviours? // empty | .[].kind]')
[ "$kinds" = '["onClick","onKeyPress","onKeyPress"]' ] || fail "behaviours as dumped: $kinds"
"$bin/vlkd-publish" --driver "$test_driver" --width 320 --height 240 triggers.vlkd triggers

is_colour() { # pixel as r,g,b, wanted colour red|green|blue
  local r g b
  IFS=, read -r r g b <<<"$1"
  case $2 in
    red) [ "$r" -ge 150 ] && [ "$g" -le 60 ] && [ "$b" -le 60 ] ;;
    green) [ "$r" -le 60 ] && [ "$g" -ge 150 ] && [ "$b" -le 60 ] ;;
    blue) [ "$r" -le 60 ] && [ "$g" -le 60 ] && [ "$b" -ge 150 ] ;;
    yellow) [ "$r" -ge 150 ] && [ "$g" -ge 150 ] && [ "$b" -le 60 ] ;;
    magenta) [ "$r" -ge 150 ] && [ "$g" -le 60 ] && [ "$b" -ge 150 ] ;;
  esac
}
centre_is() { # png, colour, what
  local pixel
  pixel=$(png_pixel "$1" 160 120)
  is_colour "$pixel" "$2" || fail "$3: the centre is $pixel, not $2"
}

start_xvfb

# Untouched, the box stays; clicked beside it nothing changes; clicked on it, it goes.
printf '%s\n' "3 mouse move 10 10" "4 mouse down left" "5 mouse up left" >beside.events
printf '%s\n' "3 mouse move 160 120" "4 mouse down left" "5 mouse up left" >click.events
capture ./triggers -frames:8 -capture-last:"$work/still.png" || fail "still: exit code $?"
centre_is still.png red "without input"
capture ./triggers -frames:8 -events:beside.events -capture-last:"$work/beside.png" || fail "beside: exit code $?"
centre_is beside.png red "after a click beside the box"
capture ./triggers -frames:8 -events:click.events -capture:"$work/click" || fail "click: exit code $?"
centre_is click/frame-00004.png red "before the release"
centre_is click/frame-00006.png green "after the click"
centre_is click/frame-00007.png green "two frames after the click"
ok

# S switches to the blue scene; S there switches back to the hall, where the action that followed
# the switch in the same list hid the box.
echo "5 key down S" >switch.events
printf '%s\n' "5 key down S" "6 key up S" "15 key down S" >back.events
capture ./triggers -frames:10 -events:switch.events -capture-last:"$work/switched.png" || fail "switch: exit code $?"
centre_is switched.png blue "after S"
capture ./triggers -frames:20 -events:back.events -capture-last:"$work/back.png" || fail "back: exit code $?"
centre_is back.png green "back in the hall"
ok

# The frame in which S switches scenes is finished by the hall (whose box the rest of the list hides),
# its overlay included, and the blue scene shows from the next frame on: no frame mixes the two.
capture ./triggers -frames:8 -events:switch.events -capture:"$work/switch" || fail "switch frames: exit code $?"
hall=0
blue=0
for frame in switch/frame-*.png; do
  centre=$(png_pixel "$frame" 160 120)
  corner=$(png_pixel "$frame" 20 20)
  if is_colour "$corner" yellow && ! is_colour "$centre" blue; then
    [ "$blue" -eq 0 ] || fail "$frame: the hall again after the blue scene"
    hall=$((hall + 1))
  elif is_colour "$centre" blue && is_colour "$corner" magenta; then
    blue=$((blue + 1))
  else
    fail "$frame: centre $centre under corner $corner, a frame of neither scene"
  fi
done
[ "$hall" -ge 5 ] && [ "$blue" -ge 1 ] || fail "switch frames: $hall of the hall, $blue of the blue scene"
ok
finish_test
