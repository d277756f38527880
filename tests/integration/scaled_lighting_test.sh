#!/usr/bin/env bash
# A lit box scaled 400 times is as bright under OpenGL as with Burning's Video: a scaled node's lit
# materials draw with normalised normals, whatever the description's materials say.
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
begin_test

cp "$here/../tools/data/cube.obj" "$work/"
cd "$work"
# The same box 400 times as large in its vertices, drawn unscaled.
awk '$1 == "v" { print "v", $2 * 400, $3 * 400, $4 * 400; next } { print }' cube.obj >big.obj
# scene DRIVER MESH SCALE: the box lit by a point light beside the camera in front of it.
scene() {
  cat <<JSON
{"settings": {"title": "Scaled", "window": {"width": 160, "height": 120, "driverType": $1}},
 "scenes": [{"kind": 0, "header": {"name": "S", "background": "#FF000000"},
  "sceneGraph": {"root": {"payload": {"red": 0.2, "green": 0.2, "blue": 0.2, "alpha": 1}, "children": [
   {"type": "vcam", "name": "eye", "position": [0, 0, -1000], "payload": {"target": [0, 0, 0], "active": true,
    "farValue": 100000}},
   {"type": "vlgh", "name": "lamp", "position": [0, 0, -900], "payload": {"radius": 100000,
    "diffuseColor": {"red": 1, "green": 1, "blue": 1}}},
   {"type": "vmsh", "name": "box", "scale": [$3, $3, $3], "payload": {"mesh": {"mesh": {"file": "$2",
     "buffers": [{"material": {"lighting": true, "layer0": {"texture": ""}}}]}}}}]}}}]}
JSON
}
start_xvfb
declare -A grey
for driver in 2 5; do
  for scale in 1 400; do
    if [ "$scale" = 1 ]; then mesh=big.obj; else mesh=cube.obj; fi
    scene "$driver" "$mesh" "$scale" >"box-$driver-$scale.json"
    "$bin/vlkd-build" "box-$driver-$scale.json" "box-$driver-$scale.vlkd" || fail "vlkd-build box-$driver-$scale.json"
    # Mesa's modules are gone before a sanitizer build's leak check can name what they hold.
    leaks=1
    [ "$driver" = 5 ] && [ "${OSTRILO_SANITIZED:-OFF}" = ON ] && leaks=0
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=$leaks" capture "$bin/ostrilo-player" \
      "box-$driver-$scale.vlkd" -frames:2 -capture-last:"box-$driver-$scale.png" ||
      fail "driver $driver, scale $scale: exit code $?"
    grey[$driver-$scale]=$(convert "box-$driver-$scale.png" -colorspace gray -format '%[fx:int(100*mean)]' info:)
  done
done
# The box fills the middle of the view: bright, and the same at both scales with both drivers.
for key in 2-1 2-400 5-1 5-400; do
  [ "${grey[$key]}" -ge 30 ] || fail "driver-scale $key: mean grey ${grey[$key]} %, the box is dark"
  difference=$((grey[$key] - grey[2-1]))
  [ "${difference#-}" -le 5 ] || fail "driver-scale $key: mean grey ${grey[$key]} %, ${grey[2-1]} % unscaled with Burning's Video"
done
ok
finish_test
