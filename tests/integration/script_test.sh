#!/usr/bin/env bash
# Scripts in the player: a key handler and a frame handler change what is drawn (input replayed from an
# events file), 2D drawing happens only inside the frame handler, a script that does not compile or
# throws at start-up is reported on stderr with file and line, and a frame handler that never returns
# is stopped while later frames still render.
# drivers: burning opengl
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
begin_test

cp "$here/../tools/data/cube.obj" "$here/../tools/data/cube.mtl" "$here/../tools/data/red.png" "$work/"
cat >"$work/main.nut" <<'NUT'
hidden <- false;
function frame()
{
    // Green until the space bar is pressed, blue after; the image stays.
    zqbDrawColoredRectangle(hidden ? 0xFF0000FF : 0xFF00FF00, 10, 10, 60, 40);
    zqbDrawTextureRectangle("red.png", 100, 10, 140, 40);
}
function key(code)
{
    if (code == 32)
    {
        hidden = !hidden;
        zqbSetSceneNodeProperty(zqbGetSceneNodeFromName("crate"), "Visible", !hidden);
    }
    // Outside the frame handler nothing is drawn.
    zqbDrawColoredRectangle(0xFFFFFFFF, 0, 0, 320, 240);
}
zqbRegisterOnFrameEvent("frame");
zqbRegisterKeyDownEvent("key");
NUT
cat >"$work/show.json" <<'JSON'
{
  "settings": {"title": "Script"},
  "script": {"file": "main.nut"},
  "scenes": [
    {"kind": 0, "header": {"name": "Yard", "background": "#FF1E6E78"},
     "defaultCamera": {"position": [0, 1, -30], "target": [0, 1, 0]},
     "sceneGraph": {"root": {"payload": {"red": 1, "green": 1, "blue": 1, "alpha": 1}, "children": [
       {"type": "vmsh", "id": 1, "name": "crate", "position": [0, 1, 0], "scale": [4, 4, 4],
        "payload": {"mesh": {"mesh": {"file": "cube.obj",
          "buffers": [{"material": {"lighting": false, "layer0": {"texture": "red.png"}}}]}}}}
     ]}}}
  ]
}
JSON
"$bin/vlkd-build" "$work/show.json" "$work/show.vlkd" >/dev/null || fail "the document does not build"
"$bin/vlkd-publish" --driver "$test_driver" --width 320 --height 240 "$work/show.vlkd" "$work/show" || fail "publishing"

start_xvfb
cd "$work"

printf '2 key down Space\n3 key up Space\n' >"$work/space.events"
capture "$work/show" -frames:5 -capture:"$work/frames" -events:"$work/space.events" || fail "capture: exit $?"
background=30,110,120
pixel_is frames/frame-00001.png 30 25 0,255,0 >/dev/null || fail "no green rectangle before the key"
[ "$(png_pixel frames/frame-00001.png 160 120 | cut -d, -f1)" -gt 150 ] || fail "the crate is not shown at first"
pixel_is frames/frame-00004.png 30 25 0,0,255 >/dev/null || fail "the key did not turn the rectangle blue"
pixel_is frames/frame-00004.png 160 120 $background >/dev/null || fail "the key did not hide the crate"
for f in frames/frame-00001.png frames/frame-00004.png; do
  [ "$(png_pixel "$f" 120 25 | cut -d, -f1)" -gt 150 ] || fail "$f: no image from the frame handler"
  pixel_is "$f" 5 230 $background >/dev/null || fail "$f: the key handler drew outside the frame handler"
done
ok

# Start-up errors: stderr names the file and line; the presentation still plays.
printf 'local a = 1;\nlocal b = ;\n' >"$work/syntax.nut"
capture "$work/show" -frames:2 -script:"$work/syntax.nut" -capture-last:"$work/s.png" 2>"$work/stderr" ||
  fail "a syntax error stopped the player"
grep -q "^ostrilo-player: script error in $work/syntax.nut line 2 column [0-9]*: " "$work/stderr" ||
  fail "syntax error message: $(cat "$work/stderr")"
printf 'local a = 1;\n\nzqbNoSuchFunction();\n' >"$work/throws.nut"
capture "$work/show" -frames:2 -script:"$work/throws.nut" -capture-last:"$work/t.png" 2>"$work/stderr" ||
  fail "a start-up error stopped the player"
grep -q "^ostrilo-player: script error in $work/throws.nut line 3: the index 'zqbNoSuchFunction' does not exist" \
  "$work/stderr" || fail "runtime error message: $(cat "$work/stderr")"
capture "$work/show" -frames:2 -script:"$work/none.nut" -capture-last:"$work/n.png" 2>"$work/stderr" ||
  fail "a missing script stopped the player"
grep -q "could not open script file $work/none.nut" "$work/stderr" || fail "missing script: $(cat "$work/stderr")"
ok

# A frame handler that never returns is stopped within its budget; the frames after it still render,
# without the handler.
cat >"$work/spin.nut" <<'NUT'
frames <- 0;
function frame()
{
    frames++;
    zqbDrawColoredRectangle(0xFF00FF00, 10, 10, 60, 40);
    if (frames == 2)
        while (true) {}
}
zqbRegisterOnFrameEvent("frame");
NUT
start=$(date +%s)
capture "$work/show" -frames:4 -script:"$work/spin.nut" -capture:"$work/spin" 2>"$work/stderr" ||
  fail "the runaway handler stopped the player"
took=$(($(date +%s) - start))
[ "$took" -lt 60 ] || fail "the runaway handler ran $took s"
grep -q "the script function frame no longer gets events" "$work/stderr" || fail "runaway: $(cat "$work/stderr")"
[ "$(ls "$work/spin" | wc -l)" = 4 ] || fail "frames after the runaway handler: $(ls "$work/spin")"
pixel_is spin/frame-00000.png 30 25 0,255,0 >/dev/null || fail "the handler did not draw before it ran away"
pixel_is spin/frame-00003.png 30 25 $background >/dev/null || fail "the stopped handler still draws"
ok

finish_test
