#!/usr/bin/env bash
# Live reload in capture mode: the player waits before chosen frames (-wait:) while the test changes
# the files, so every change lands between two known frames. A change to the description is shown in
# the next frame in the same scene with the same camera place and the variables kept; a description
# that does not build leaves the old document playing and names the JSON path on stderr; a texture the
# description names, the material library of an OBJ file, the files importers open by themselves (a
# texture the library names, a glTF file's buffer) and a watched document file reload too; a
# model-viewer camera keeps the distance its wheel set; -scene: starts in the named scene; an embedded
# sound whose file changed plays the new sound.
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
begin_test --keep-going

cd "$work"
quad '-5 -5 0' '5 -5 0' '5 5 0' '-5 5 0' >quad.obj
convert -size 4x4 xc:'#FFFFFF' tex.png
# Scene One: A sets count to 5 and goes to Two. Scene Two: a green panel and a black cover at the top,
# a white quad that fills the view below them; M moves the camera far away, B hides the cover when
# count is 5.
cat >desc.json <<'JSON'
{"settings": {"title": "Watched", "window": {"width": 160, "height": 120, "driverType": 2}},
 "scenes": [
  {"kind": 0, "header": {"name": "One", "background": "#FFFF0000"}, "sceneGraph": {"root": {"children": [
    {"type": "vcam", "id": 1, "name": "start", "payload": {"active": true},
     "behaviours": [{"kind": "onKeyPress", "key": "A", "action": [
       {"kind": "setVariable", "variable": "count", "operation": "set", "value": "5"},
       {"kind": "switchToScene", "scene": "Two"}]}]}]}}},
  {"kind": 0, "header": {"name": "Two", "background": "#FF0000FF"}, "sceneGraph": {"root": {"children": [
    {"type": "vcam", "id": 9, "name": "eye", "position": [0, 0, -10], "payload": {"target": [0, 0, 0], "active": true},
     "behaviours": [
       {"kind": "onKeyPress", "key": "M", "action": [
         {"kind": "setPosition", "node": "eye", "mode": "moveBy", "vector": [0, 0, -990]}]},
       {"kind": "onKeyPress", "key": "B", "action": [
         {"kind": "if", "variable": "count", "comparison": "equal", "value": "5", "actions": [
           {"kind": "setVisibility", "mode": "invisible", "node": "cover"}]}]}]},
    {"type": "vmsh", "id": 3, "name": "quad", "payload": {"mesh": {"mesh": {"file": "quad.obj",
      "buffers": [{"material": {"lighting": false, "layer0": {"texture": "tex.png"}}}]}}}},
    {"type": "v2do", "id": 4, "name": "panel", "payload": {"pixelMode": true,
      "rectangle": {"x": 0, "y": 0, "width": 80, "height": 20}, "backgroundColor": "#FF00FF00"}},
    {"type": "v2do", "id": 5, "name": "cover", "payload": {"pixelMode": true,
      "rectangle": {"x": 80, "y": 0, "width": 80, "height": 20}, "backgroundColor": "#FF000000"}}]}}}]}
JSON
cp desc.json original.json

# run_watched NAME ARGS...: plays with the arguments; before each frame it waits at, calls the shell
# function NAME_FRAME, then lets the player go on.
run_watched() {
  local name=$1 line
  shift
  coproc PLAYER { timeout 120 "$bin/ostrilo-player" "$@" 2>"$work/$name.err"; }
  # Bash forgets the coprocess's variables when it ends.
  local pid=$PLAYER_PID output=${PLAYER[0]} input=${PLAYER[1]}
  while IFS= read -r line <&"$output"; do
    case $line in
    "ostrilo-player: waiting before frame "*) "${name}_${line##* }" && echo >&"$input" ;;
    esac
  done
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "$name: exit code $status: $(cat "$work/$name.err")"
}
is_pixel() { # file x y r,g,b what
  local pixel
  pixel=$(png_pixel "$1" "$2" "$3")
  [ "$pixel" = "$4" ] || fail "$5: pixel ($2, $3) of $1 is $pixel, not $4"
}

start_xvfb

# Frame 1: A (to scene Two, count 5, drawn from frame 2); frame 3: M (the camera goes far); the
# description changes before frame 5; frame 6: B.
printf '%s\n' "1 key down A" "2 key up A" "3 key down M" "4 key up M" "6 key down B" "7 key up B" >keys.txt
edit_5() { sed -i 's/#FF00FF00/#FF0000FF/' desc.json; }
run_watched edit --watch desc.json -frames:8 -events:keys.txt -wait:5 -capture:"$work/edit"
# The quad's texture is white, and the loader's material makes it 80 % grey.
is_pixel edit/frame-00002.png 80 90 203,203,203 "the quad seen from near, below the middle"
is_pixel edit/frame-00004.png 40 10 0,255,0 "before the change the panel"
is_pixel edit/frame-00004.png 80 90 255,0,0 "with the camera far away, below the middle"
is_pixel edit/frame-00005.png 40 10 0,0,255 "the changed panel, in scene Two still,"
is_pixel edit/frame-00005.png 80 90 255,0,0 "the camera kept where it was: below the middle"
is_pixel edit/frame-00005.png 120 10 0,0,0 "the cover before B"
is_pixel edit/frame-00007.png 120 10 255,0,0 "the cover hidden by B with count kept at 5:"
grep -q "desc.json: reloaded" edit.err || fail "no reload said: $(cat edit.err)"
ok

# A description that does not build, then one that does: the first leaves the old document playing.
cp original.json desc.json
printf '%s\n' "1 key down A" "2 key up A" >to-two.txt
broken_2() { sed -i 's/"backgroundColor": "#FF00FF00"/"backgroundColour": "#FF0000FF"/' desc.json; }
broken_4() { sed -i 's/"backgroundColour": "#FF0000FF"/"backgroundColor": "#FFFFFF00"/' desc.json; }
run_watched broken --watch desc.json -frames:5 -events:to-two.txt -wait:2 -wait:4 -capture:"$work/broken"
grep -q 'desc.json: \$\.scenes\[1\]\.sceneGraph\.root\.children\[2\]\.payload\.backgroundColour: ' broken.err ||
  fail "the error names no JSON path: $(cat broken.err)"
grep -q "the document shown stays as it was" broken.err || fail "the error does not say the old document stays"
is_pixel broken/frame-00003.png 40 10 0,255,0 "the old document, after the bad change,"
is_pixel broken/frame-00004.png 40 10 255,255,0 "the mended description"
ok

# A texture the description names.
cp original.json desc.json
texture_3() { convert -size 4x4 xc:'#00FFFF' tex.png; }
run_watched texture --watch desc.json -frames:4 -events:to-two.txt -wait:3 -capture:"$work/texture"
is_pixel texture/frame-00002.png 80 90 203,203,203 "the quad before its texture changed"
is_pixel texture/frame-00003.png 80 90 0,203,203 "the quad after"
ok

# The material library of an OBJ file, which the engine's importer reads.
{
  echo "mtllib lib.mtl"
  echo "usemtl plain"
  quad '-5 -5 0' '5 -5 0' '5 5 0' '-5 5 0'
} >lib.obj
printf 'newmtl plain\nKd 1 1 1\n' >lib.mtl
cat >lib.json <<'JSON'
{"settings": {"title": "Library", "window": {"width": 160, "height": 120, "driverType": 2}},
 "scenes": [{"kind": 0, "header": {"name": "One", "background": "#FFFF0000"}, "sceneGraph": {"root": {"children": [
   {"type": "vcam", "name": "eye", "position": [0, 0, -10], "payload": {"target": [0, 0, 0], "active": true}},
   {"type": "vmsh", "name": "quad", "payload": {"mesh": {"mesh": {"file": "lib.obj",
     "buffers": [{"material": {"lighting": false}}]}}}}]}}}]}
JSON
library_2() { printf 'newmtl plain\nKd 0 1 0\n' >lib.mtl; }
run_watched library --watch lib.json -frames:3 -wait:2 -capture:"$work/library"
is_pixel library/frame-00001.png 80 90 255,255,255 "the quad before its material library changed"
is_pixel library/frame-00002.png 80 90 0,255,0 "the quad after"
ok

# Files the importers open by themselves: the texture an OBJ's material library names (the engine's
# importer) and the external buffer of a glTF file (Assimp's).
{
  echo "mtllib skin.mtl"
  echo "usemtl skin"
  quad '-5 -5 0' '5 -5 0' '5 5 0' '-5 5 0'
} >skin.obj
printf 'newmtl skin\nKd 1 1 1\nmap_Kd skin.png\n' >skin.mtl
convert -size 4x4 xc:'#FFFFFF' skin.png
# gltf_buffer SIZE: a square of SIZE x SIZE about the origin, then its indices.
gltf_buffer() {
  lua5.4 -e "local s = $1 / 2
    io.write(string.pack('<ffffffffffff', -s, -s, 0, s, -s, 0, s, s, 0, -s, s, 0),
      string.pack('<HHHHHH', 0, 1, 2, 0, 2, 3))" >square.bin
}
gltf_buffer 10
cat >square.gltf <<'JSON'
{"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
 "buffers": [{"uri": "square.bin", "byteLength": 60}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 12}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [-5, -5, 0], "max": [5, 5, 0]},
               {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"}]}
JSON
# One scene per file: the OBJ in One, the glTF in Two.
cat >imported.json <<'JSON'
{"settings": {"title": "Imported", "window": {"width": 160, "height": 120, "driverType": 2}},
 "scenes": [
  {"kind": 0, "header": {"name": "One", "background": "#FFFF0000"}, "sceneGraph": {"root": {"children": [
   {"type": "vcam", "name": "eye", "position": [0, 0, -10], "payload": {"target": [0, 0, 0], "active": true},
    "behaviours": [{"kind": "onKeyPress", "key": "A", "action": [{"kind": "switchToScene", "scene": "Two"}]}]},
   {"type": "vmsh", "name": "obj", "payload": {"mesh": {"mesh": {"file": "skin.obj",
     "buffers": [{"material": {"lighting": false}}]}}}}]}}},
  {"kind": 0, "header": {"name": "Two", "background": "#FFFF0000"}, "sceneGraph": {"root": {"children": [
   {"type": "vcam", "name": "eye", "position": [0, 0, -10], "payload": {"target": [0, 0, 0], "active": true}},
   {"type": "vmsh", "name": "gltf", "payload": {"mesh": {"mesh": {"file": "square.gltf",
     "buffers": [{"material": {"lighting": false, "backfaceCulling": false}}]}}}}]}}}]}
JSON
printf '%s\n' "3 key down A" "4 key up A" >to-two-later.txt
imported_2() { convert -size 4x4 xc:'#00FFFF' skin.png; }
imported_6() { gltf_buffer 1; }
run_watched imported --watch imported.json -frames:7 -events:to-two-later.txt -wait:2 -wait:6 \
  -capture:"$work/imported"
is_pixel imported/frame-00001.png 80 90 254,254,254 "the OBJ before the texture its library names changed"
is_pixel imported/frame-00002.png 80 90 0,254,254 "the OBJ after"
is_pixel imported/frame-00005.png 80 90 255,255,255 "the glTF square before its buffer changed"
is_pixel imported/frame-00006.png 80 90 255,0,0 "the glTF square made small by its new buffer: below it"
is_pixel imported/frame-00006.png 80 60 255,255,255 "the small glTF square in the middle"
[ "$(grep -c "imported.json: reloaded" imported.err)" -eq 2 ] || fail "not two reloads: $(cat imported.err)"
ok

# A model-viewer camera brought nearer with the wheel stays as near after a reload: a square of 10,
# the camera 10 away (its radius) sees the background 58 pixels below the middle, and after five
# notches forwards (6 away) only the square.
convert -size 4x4 xc:'#FFFFFF' viewer-white.png
convert -size 4x4 xc:'#00FFFF' viewer-cyan.png
cat >viewer.json <<'JSON'
{"settings": {"title": "Viewer", "window": {"width": 160, "height": 120, "driverType": 2}},
 "scenes": [{"kind": 0, "header": {"name": "One", "background": "#FFFF0000"}, "sceneGraph": {"root": {"children": [
   {"type": "vcam", "name": "eye", "position": [0, 0, -10], "payload": {"target": [0, 0, 0], "active": true},
    "behaviours": [{"kind": "cameraModelViewer", "radius": 10}]},
   {"type": "vmsh", "name": "quad", "payload": {"mesh": {"mesh": {"file": "quad.obj",
     "buffers": [{"material": {"lighting": false, "layer0": {"texture": "viewer-white.png"}}}]}}}}]}}}]}
JSON
printf '%s\n' "2 mouse wheel 5" >wheel.txt
viewer_4() { sed -i 's/viewer-white.png/viewer-cyan.png/' viewer.json; }
run_watched viewer --watch viewer.json -frames:5 -events:wheel.txt -wait:4 -capture:"$work/viewer"
is_pixel viewer/frame-00001.png 80 118 255,0,0 "the camera at its radius, 58 pixels below the middle"
is_pixel viewer/frame-00003.png 80 118 203,203,203 "the camera brought nearer by the wheel, 58 pixels below the middle"
is_pixel viewer/frame-00004.png 80 118 0,203,203 "the reloaded square with the camera still as near, 58 pixels below the middle"
ok

# A document file, built again by vlkd-build while the player waits.
"$bin/vlkd-build" desc.json doc.vlkd || fail "vlkd-build desc.json"
document_3() {
  sed 's/#FF00FF00/#FFFF00FF/' original.json >changed.json
  "$bin/vlkd-build" changed.json doc.vlkd
}
run_watched document --watch doc.vlkd -frames:4 -events:to-two.txt -wait:3 -capture:"$work/document"
is_pixel document/frame-00002.png 40 10 0,255,0 "the document before"
is_pixel document/frame-00003.png 40 10 255,0,255 "the document rebuilt"
ok

# An embedded sound whose file changes plays the new sound from the frame of the reload: a looping
# 440 Hz tone becomes an 880 Hz one at half the level (40 ms frames, 1920 sound frames each).
sox -n -r 22050 -b 16 -c 1 tone.wav synth 0.5 sine 440 vol 0.5
cat >sound.json <<'JSON'
{"settings": {"title": "Sound", "window": {"width": 160, "height": 120, "driverType": 2}},
 "embeddedFiles": [{"kind": "sound", "name": "embedded/tone.wav", "file": "tone.wav"}],
 "scenes": [{"kind": 0, "header": {"name": "Room", "background": "#FF000000"}, "sceneGraph": {"root": {"children": [
   {"type": "vcam", "name": "eye", "payload": {"target": [0, 0, 30], "active": true}},
   {"type": "v3ds", "name": "hum", "payload": {"file": "embedded/tone.wav", "playMode": "looping", "playAs2D": true}}]}}}]}
JSON
sound_10() { sox -n -r 22050 -b 16 -c 1 tone.wav synth 0.5 sine 880 vol 0.25; }
run_watched sound --watch sound.json -frames:25 -step:40 -wait:10 -capture-sound:"$work/sound.wav"
stat_of() { # file start length key: sox's stat of the left channel of a stretch given in frames
  sox "$1" -n trim "$2s" "$3s" remix 1 stat 2>&1 |
    awk -F: -v k="$4" '{ name = $1; gsub(/ +/, " ", name) } name == k { gsub(/ /, "", $2); print $2 }'
}
before=$(stat_of sound.wav 1920 17280 "RMS amplitude") after=$(stat_of sound.wav 21120 26880 "RMS amplitude")
low=$(stat_of sound.wav 1920 17280 "Rough frequency") high=$(stat_of sound.wav 21120 26880 "Rough frequency")
echo "before the reload: $low Hz, RMS $before; after: $high Hz, RMS $after"
[ "$low" -ge 430 ] && [ "$low" -le 450 ] || fail "before the reload the sound is at $low Hz, not 440"
[ "$high" -ge 860 ] && [ "$high" -le 900 ] || fail "after the reload the sound is at $high Hz, not 880"
awk -v b="$before" -v a="$after" 'BEGIN { r = a / b; exit !(b > 0.1 && r > 0.48 && r < 0.52) }' ||
  fail "after the reload the level is $after, before $before (half of it expected)"
ok

# -scene: starts in the scene it names; a name no scene has is said and the start scene plays.
capture "$bin/ostrilo-player" doc.vlkd -scene:One -frames:1 -capture-last:"$work/one.png" 2>scene.err ||
  fail "-scene:One: exit code $?"
capture "$bin/ostrilo-player" original.json -frames:1 2>/dev/null && fail "a description given as a document plays"
"$bin/vlkd-build" original.json doc.vlkd
capture "$bin/ostrilo-player" doc.vlkd -scene:Two -frames:1 -capture-last:"$work/two.png" 2>>scene.err ||
  fail "-scene:Two: exit code $?"
is_pixel two.png 40 10 0,255,0 "-scene:Two"
is_pixel one.png 40 10 255,0,0 "-scene:One"
capture "$bin/ostrilo-player" doc.vlkd -scene:Three -frames:1 -capture-last:"$work/three.png" 2>>scene.err ||
  fail "-scene:Three: exit code $?"
grep -q -- '-scene:Three: the document has no scene of that name (it has "One", "Two")' scene.err ||
  fail "no message for a missing scene: $(cat scene.err)"
is_pixel three.png 40 10 255,0,0 "a missing scene: the start scene"
ok

# A first build that fails is an error before any window opens.
echo '{"scenes": [' >bad.json
if capture "$bin/ostrilo-player" --watch bad.json -frames:1 2>bad.err; then fail "a bad first build plays"; fi
grep -q "bad.json: not valid JSON" bad.err || fail "the bad first build says: $(cat bad.err)"
ok

finish_test
