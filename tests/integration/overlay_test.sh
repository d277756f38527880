#!/usr/bin/env bash
# Overlays over a blue scene (its camera does not steer by the mouse), in capture mode on
# each driver: a red box placed in pixels, a wide green image kept in its aspect ratio in a box
# placed in fractions of the window, a box that turns yellow only while the mouse is over it, a line of
# text in a font drawn from an installed face, and a button whose click writes a label's text (a click
# beside it does nothing).
# drivers: burning opengl
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
begin_test

cd "$work"
convert -size 256x128 xc:'#00FF00' wide.png

cat >overlays.json <<'EOF2'
{
  "settings": {"title": "Overlays", "window": {"width": 320, "height": 240, "driverType": 2}},
  "scenes": [{
    "kind": 0,
    "header": {"name": "Hud", "background": "#FF0000FF"},
    "sceneGraph": {"root": {"children": [
      {"type": "vcam", "name": "still camera", "payload": {"active": true}},
      {"type": "v2do", "name": "red", "payload": {"pixelMode": true,
        "rectangle": {"x": 20, "y": 20, "width": 80, "height": 40}, "backgroundColor": "#FFFF0000"}},
      {"type": "v2do", "name": "image", "payload": {
        "rectangle": {"x": 0.5, "y": 0.5, "width": 0.25, "height": 0.25}, "drawBackground": false,
        "image": "wide.png", "keepAspectRatio": true}},
      {"type": "v2do", "name": "hover", "payload": {"pixelMode": true,
        "rectangle": {"x": 200, "y": 20, "width": 60, "height": 40}, "drawBackground": false,
        "hoverAnimate": true, "hoverBackgroundColor": "#FFFFFF00"}},
      {"type": "v2do", "id": 40, "name": "text", "payload": {"pixelMode": true,
        "rectangle": {"x": 20, "y": 185, "width": 200, "height": 25}, "backgroundColor": "#FF000000",
        "drawText": true, "text": "Score", "font": "#fnt_24;Default;DejaVu Sans;Normal;Bold;False"}},
      {"type": "v2do", "name": "wide text", "payload": {"pixelMode": true,
        "rectangle": {"x": 20, "y": 212, "width": 280, "height": 25}, "backgroundColor": "#FF000000",
        "drawText": true, "text": "WWWWWWWWWW", "font": "#fnt_24;Default;DejaVu Sans;Normal;Bold;False"}},
      {"type": "v2do", "id": 41, "name": "label", "payload": {"pixelMode": true,
        "rectangle": {"x": 20, "y": 80, "width": 120, "height": 30}, "backgroundColor": "#FF000000",
        "drawText": true, "text": " ", "font": "#fnt_20;Default;DejaVu Sans;Normal;Bold;False"}},
      {"type": "v2do", "name": "button", "payload": {"pixelMode": true,
        "rectangle": {"x": 260, "y": 80, "width": 50, "height": 40}, "backgroundColor": "#FF00FF00"},
       "behaviours": [{"kind": "onClick", "action": [
         {"kind": "setVariable", "variable": "presses", "operation": "add", "value": "1"},
         {"kind": "setOverlayText", "overlay": "label", "text": "Hit $presses$"}]}]}
    ]}}
  }]
}
EOF2
"$bin/vlkd-build" overlays.json overlays.vlkd || fail "vlkd-build overlays.json"
types=$("$bin/vlkd-dump" overlays.vlkd | jq -c '[.scenes[0].sceneGraph.root.children[].type | select(. != "vcam")]')
[ "$types" = '["v2do","v2do","v2do","v2do","v2do","v2do","v2do"]' ] || fail "nodes as dumped: $types"
"$bin/vlkd-publish" --driver "$test_driver" --width 320 --height 240 overlays.vlkd overlays

: >none.txt
echo "1 mouse move 230 40" >hover.txt
# A click on the button (its edge is at x 260) and one just beside it.
printf '%s\n' "2 mouse move 260 100" "3 mouse down left" "4 mouse up left" >click.txt
printf '%s\n' "2 mouse move 259 100" "3 mouse down left" "4 mouse up left" >beside.txt

start_xvfb
capture ./overlays -frames:2 -step:20 -events:none.txt -capture-last:"$work/still.png" ||
  fail "still: exit code $?"
capture ./overlays -frames:3 -step:20 -events:hover.txt -capture-last:"$work/hover.png" ||
  fail "hover: exit code $?"
capture ./overlays -frames:7 -step:20 -events:click.txt -capture:"$work/click" || fail "click: exit code $?"
capture ./overlays -frames:7 -step:20 -events:beside.txt -capture-last:"$work/beside.png" ||
  fail "beside: exit code $?"

near() { # pixel r,g,b and wanted r,g,b: each channel within 40
  local r g b R G B
  IFS=, read -r r g b <<<"$1"
  IFS=, read -r R G B <<<"$2"
  [ $((r > R ? r - R : R - r)) -le 40 ] && [ $((g > G ? g - G : G - g)) -le 40 ] &&
    [ $((b > B ? b - B : B - b)) -le 40 ]
}
check() { # file x y r,g,b what
  local pixel
  pixel=$(png_pixel "$1" "$2" "$3")
  near "$pixel" "$4" || fail "$5: pixel ($2, $3) of $(basename "$1") is $pixel, not $4"
}
# Share of light pixels in a rectangle (w h x y) of a file.
ink() {
  convert "$1" -crop "$2x$3+$4+$5" +repage -colorspace gray -threshold 50% -format '%[fx:mean]' info:
}

check still.png 50 40 255,0,0 "red box in pixels"
check still.png 19 40 0,0,255 "left of the red box"
check still.png 101 40 0,0,255 "right of the red box"
ok
# 0.25 of the window from its centre: 80 x 60 pixels at (160, 120). The 2:1 image fills its width
# and half as much height, from the top left corner.
check still.png 200 140 0,255,0 "image"
check still.png 200 170 0,0,255 "below the image (the box's background is off)"
ok
check still.png 230 40 0,0,255 "hover box without the mouse"
check hover.png 230 40 255,255,0 "hover box with the mouse over it"
ok
# "Score" in white on black; ten Ws in the same font cover more of a box of the same height.
score=$(ink still.png 200 25 20 185)
awk -v v="$score" 'BEGIN { exit !(v > 0.03 && v < 0.5) }' || fail "text: $score of the box is light"
wide=$(ink still.png 280 25 20 212)
awk -v a="$wide" -v b="$score" 'BEGIN { exit !(a > b * 1.3) }' ||
  fail "text: $wide of the wide text's box is light, $score of the short one's"
ok
# The label shows only a space until the button is released on (frame 4, whose events come before
# it is drawn); from then on it reads "Hit 1" in its own font. The button's look does not change, and
# a click one pixel beside it leaves the label blank.
light() { # file: share of light pixels in the label
  ink "$1" 120 30 20 80
}
for f in click/frame-00003.png beside.png; do
  [ "$(light "$f")" = 0 ] || fail "label of $(basename "$f") before or without a click: $(light "$f") is light"
done
hit=$(light click/frame-00004.png)
awk -v v="$hit" 'BEGIN { exit !(v > 0.05 && v < 0.5) }' || fail "label after the click: $hit is light"
check click/frame-00004.png 285 100 0,255,0 "the button after the click"
[ "$(light click/frame-00006.png)" = "$hit" ] || fail "the label changed again after the click"
ok
finish_test
