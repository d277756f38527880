#!/usr/bin/env bash
# Overlay text and the player's own script functions, captured with the software renderer: the lines of
# a centred text are centred each on its own, a text that is asked to wraps at the overlay's width, and
# an overlay stored without text shows text given later in its own font; a script sets and reads
# presentation variables (which actions change too), reads the window's size and draws text in an
# overlay's font and in a font described as overlays describe theirs.
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
begin_test --keep-going

cd "$work"
cat >text.json <<'JSON'
{"settings": {"title": "Text", "window": {"width": 240, "height": 160, "driverType": 2}},
 "scenes": [{"kind": 0, "header": {"name": "Text", "background": "#FF000000"}, "sceneGraph": {"root": {"children": [
   {"type": "vcam", "name": "still", "payload": {"active": true},
    "behaviours": [{"kind": "onKeyPress", "key": "A", "action": [
      {"kind": "setVariable", "variable": "count", "operation": "add", "value": "1"},
      {"kind": "setOverlayText", "overlay": "later", "text": "$name$"}]}]},
   {"type": "v2do", "id": 1, "name": "lines", "payload": {"pixelMode": true, "drawBackground": false,
     "rectangle": {"x": 0, "y": 0, "width": 240, "height": 40}, "drawText": true, "alignment": 1,
     "text": "WWWWWWWW\nI", "font": "#fnt_12;Default;DejaVu Sans;Normal;Bold;False"}},
   {"type": "v2do", "id": 2, "name": "wrapped", "payload": {"pixelMode": true, "drawBackground": false,
     "rectangle": {"x": 0, "y": 40, "width": 100, "height": 60}, "drawText": true, "alignment": 0,
     "wrapText": true, "text": "mmmm mmmm mmmm", "font": "#fnt_12;Default;DejaVu Sans;Normal;Bold;False"}},
   {"type": "v2do", "id": 3, "name": "later", "payload": {"pixelMode": true, "drawBackground": false,
     "rectangle": {"x": 120, "y": 40, "width": 120, "height": 60}, "drawText": true, "alignment": 0,
     "text": "", "font": "#fnt_36;Default;DejaVu Sans;Normal;Bold;False"}}]}}}],
 "script": {"text": "ostSetVariable(\"count\", 41);\nostSetVariable(\"name\", \"Ada\");\nostDrawText(\"never\", \"#fnt_36;Default;DejaVu Sans;Normal;Bold;False\", 0xFFFFFFFF, 0, 0, 240, 160);\nfunction frame()\n{\n  if (ostGetVariable(\"NAME\") == \"Ada\" && ostGetVariable(\"missing\") == null && ostGetWindowWidth() == 240 && ostGetWindowHeight() == 160)\n    zqbDrawColoredRectangle(0xFF00FF00, 0, 150, 10, 160);\n  if (ostGetVariable(\"count\") == 41) zqbDrawColoredRectangle(0xFFFF0000, 20, 150, 30, 160);\n  if (ostGetVariable(\"count\") == 42) zqbDrawColoredRectangle(0xFF0000FF, 20, 150, 30, 160);\n  ostSetVariable(\"half\", 0.5);\n  if (ostGetVariable(\"half\") == 0.5) zqbDrawColoredRectangle(0xFFFFFF00, 40, 150, 50, 160);\n  ostDrawText(\"I\", zqbGetSceneNodeFromName(\"lines\"), 0xFFFFFFFF, 60, 100, 120, 150, true);\n  ostDrawText(\"I\", \"#fnt_36;Default;DejaVu Sans;Normal;Bold;False\", 0xFFFFFFFF, 150, 100, 240, 150, false);\n}\nzqbRegisterOnFrameEvent(\"frame\");\n"}}
JSON
"$bin/vlkd-build" text.json text.vlkd || fail "vlkd-build text.json"
printf '%s\n' "2 key down A" "3 key up A" >keys.txt
start_xvfb
capture "$bin/ostrilo-player" text.vlkd -frames:5 -events:keys.txt -capture:"$work/frames" ||
  fail "the player: exit code $?"

# ink FILE X Y W H: "W H X Y", the box (in window pixels) of what is not black within the region;
# nothing when it is all black.
ink() {
  local crop="$4x$5+$2+$3" bright
  bright=$(convert "$1" -crop "$crop" +repage -format '%[fx:maxima.r+maxima.g+maxima.b > 0.2 ? 1 : 0]' info:)
  [ "$bright" = 1 ] || return 0
  local w h x y
  read -r w h x y < <(convert "$1" -crop "$crop" +repage -fuzz 20% -trim -format '%w %h %X %Y\n' info: | tr -d '+')
  echo "$w $h $((x + $2)) $((y + $3))"
}
frame=frames/frame-00001.png
after=frames/frame-00004.png

# The second line, "I", is centred on its own: its middle within 3 pixels of the window's.
read -r w h x y < <(ink "$frame" 0 20 240 20)
middle=$((x + w / 2))
[ "$middle" -ge 117 ] && [ "$middle" -le 123 ] || fail "the second line's middle is at $middle, not 120"
read -r first _ fx _ < <(ink "$frame" 0 0 240 20)
[ "$first" -gt 60 ] || fail "the first line is only $first pixels wide"
ok

# The wrapped text stays within its 100 pixels and takes three lines.
read -r w h x y < <(ink "$frame" 0 40 120 60)
[ $((x + w)) -le 100 ] || fail "the wrapped text reaches x $((x + w))"
[ "$h" -ge 36 ] || fail "the wrapped text is $h pixels high: not three lines"
ok

# The overlay stored without text shows the text an action gave it in its own 36-point font.
[ -z "$(ink "$frame" 120 40 120 60)" ] || fail "the empty overlay shows something before the action"
read -r w h x y < <(ink "$after" 120 40 120 60)
[ "${h:-0}" -ge 20 ] || fail "the text set later is ${h:-0} pixels high: not the overlay's 36-point font"
ok

# The script's checks, its variable changed by the action, and its text.
is_pixel() { [ "$(png_pixel "$1" "$2" "$3")" = "$4" ] || fail "$5: pixel ($2, $3) of $1 is $(png_pixel "$1" "$2" "$3")"; }
is_pixel "$frame" 5 155 0,255,0 "variables by name in any case, a missing one, the window size"
is_pixel "$frame" 25 155 255,0,0 "the variable the script set"
is_pixel "$after" 25 155 0,0,255 "the variable after the action added 1"
is_pixel "$frame" 45 155 255,255,0 "a float variable"
read -r w1 h1 x1 _ < <(ink "$frame" 60 100 60 50)
middle=$((x1 + w1 / 2))
[ "$middle" -ge 87 ] && [ "$middle" -le 93 ] || fail "text centred in (60..120) has its middle at $middle"
read -r w2 h2 _ _ < <(ink "$frame" 150 100 90 50)
[ "${h2:-0}" -gt "${h1:-99}" ] || fail "the 36-point text (${h2:-0} high) is not taller than the 12-point one (${h1:-0})"
# Outside the frame handler nothing is drawn: the top-level call left no 36-point "never".
[ "$(ink "$frame" 0 100 60 50)" = "" ] || fail "text drawn outside the frame handler"
ok

finish_test
