#!/usr/bin/env bash
# A part of an imported glTF scene made clickable by the description alone: the description gives the
# imported node "Door" an id, an unlit double-sided material and a click trigger that hides it, and
# clicking it in the player hides it while a click beside it does nothing.
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
begin_test

cd "$work"
# Two unit squares, Body at x -1.5 and Door at x 0.5, both of one white material.
cat >parts.gltf <<'EOF2'
{"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}],
 "nodes": [{"name": "Body", "mesh": 0, "translation": [-1.5, 0, 0]}, {"name": "Door", "mesh": 0, "translation": [0.5, 0, 0]}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "material": 0}]}],
 "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1, 1]}}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 6, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]}],
 "bufferViews": [{"buffer": 0, "byteLength": 72}],
 "buffers": [{"byteLength": 72, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAACAPwAAgD8AAAAAAAAAAAAAAAAAAAAAAACAPwAAgD8AAAAAAAAAAAAAgD8AAAAA"}]}
EOF2
cat >click.json <<'JSON'
{"settings": {"title": "Parts", "window": {"width": 160, "height": 120, "driverType": 2}},
 "scenes": [{"kind": 0, "header": {"name": "Parts", "background": "#FF000080"}, "sceneGraph": {"root": {"children": [
   {"type": "vcam", "name": "eye", "position": [0, 0.5, -4], "payload": {"target": [0, 0.5, 0], "active": true}},
   {"type": "vdyt", "name": "machine", "import": "parts.gltf", "imported": {
     "Body": {"materials": [{"lighting": false, "backfaceCulling": false}]},
     "Door": {"id": 20, "materials": [{"lighting": false, "backfaceCulling": false}],
              "behaviours": [{"kind": "onClick", "action": [
                {"kind": "setVisibility", "mode": "invisible", "currentNode": true}]}]}}}]}}}]}
JSON
"$bin/vlkd-build" click.json click.vlkd || fail "vlkd-build click.json"
start_xvfb
capture "$bin/ostrilo-player" click.vlkd -frames:1 -capture-last:"$work/still.png" || fail "still: exit code $?"
# Door and Body in the picture, where the click goes.
door=$(png_pixel still.png 100 50)
body=$(png_pixel still.png 55 50)
[ "$door" = 255,255,255 ] || fail "the door is not where it should be: $door at (100, 50)"
[ "$body" = 255,255,255 ] || fail "the body is not where it should be: $body at (55, 50)"

printf '%s\n' "1 mouse move 100 50" "2 mouse down left" "3 mouse up left" >door.txt
printf '%s\n' "1 mouse move 55 50" "2 mouse down left" "3 mouse up left" >body.txt
capture "$bin/ostrilo-player" click.vlkd -frames:6 -events:door.txt -capture-last:"$work/door.png" ||
  fail "door: exit code $?"
capture "$bin/ostrilo-player" click.vlkd -frames:6 -events:body.txt -capture-last:"$work/body.png" ||
  fail "body: exit code $?"
[ "$(png_pixel door.png 100 50)" = 0,0,128 ] || fail "the clicked door still shows: $(png_pixel door.png 100 50)"
[ "$(png_pixel door.png 55 50)" = 255,255,255 ] || fail "clicking the door hid the body"
[ "$(png_pixel body.png 100 50)" = 255,255,255 ] || fail "a click on the body hid the door"
ok
finish_test
