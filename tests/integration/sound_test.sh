#!/usr/bin/env bash
# A looping sound node in a presentation, heard through OpenAL Soft's wave writer: a listener 10 units
# from it hears it louder than one 40 units away, a 2D sound node is as loud wherever the camera is,
# and an embedded sound plays without its file.
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "0 passed, 1 failed"; exit 1; }

cd "$work"
sox -n -r 22050 -b 16 -c 1 tone.wav synth 0.5 sine 440 vol 0.5

scene() { # camera z, play as 2D
  cat <<EOF2
{
  "settings": {"title": "Sound", "window": {"width": 160, "height": 120, "driverType": 2}},
  "embeddedFiles": [{"kind": "sound", "name": "embedded/tone.wav", "file": "tone.wav"}],
  "scenes": [{
    "kind": 0,
    "header": {"name": "Room", "background": "#FF000000"},
    "sceneGraph": {"root": {"children": [
      {"type": "vcam", "name": "listener", "position": [0, 0, $1], "payload": {"target": [0, 0, 0], "active": true}},
      {"type": "v3ds", "name": "source", "payload": {"file": "embedded/tone.wav", "minDistance": 2,
       "playMode": "looping", "playAs2D": $2}}
    ]}}
  }]
}
EOF2
}
for case in "near -10 false" "far -40 false" "near2d -10 true" "far2d -40 true"; do
  read -r name z flat <<<"$case"
  scene "$z" "$flat" >"$name.json"
  "$bin/vlkd-build" "$name.json" "$name.vlkd" || fail "vlkd-build $name.json"
  "$bin/vlkd-publish" --driver 2 --width 160 --height 120 "$name.vlkd" "$name"
done
# The player finds the sound in the document, not on disk.
rm tone.wav

start_xvfb
# Peak of the level over windows of 50 ms, in dB, after the first tenth of a second.
level() {
  sox "$1" -n trim 0.1 stats 2>&1 | awk '/^RMS Pk dB/ { print $4 }'
}
for name in near far near2d far2d; do
  printf '[general]\ndrivers=wave\nchannels=stereo\nfrequency=44100\nhrtf=false\n[wave]\nfile=%s\n' \
    "$work/$name.wav" >"$name.conf"
  # The wave writer follows the wall clock, not the frames: enough frames that even a fast build
  # plays for well over the tenth of a second the levels skip (a Release build draws these in about
  # a second).
  ALSOFT_CONF="$work/$name.conf" capture "./$name" -frames:2500 -step:40 -capture-last:"$work/$name.png" \
    >/dev/null 2>&1 || fail "$name: exit code $?"
  [ -s "$name.wav" ] || fail "$name: nothing was written to the wave file"
done
near=$(level near.wav) far=$(level far.wav) near2d=$(level near2d.wav) far2d=$(level far2d.wav)
echo "levels (dB): near $near, far $far, 2D near $near2d, 2D far $far2d"

passed=0
awk -v n="$near" 'BEGIN { exit !(n > -42) }' || fail "the near sound is not heard: $near dB"
passed=$((passed + 1))
awk -v n="$near" -v f="$far" 'BEGIN { exit !(n - f > 6) }' || fail "at 4 times the distance: $far dB, near $near dB"
passed=$((passed + 1))
awk -v n="$near2d" -v f="$far2d" 'BEGIN { d = n - f; exit !(n > -40 && d < 4 && d > -4) }' ||
  fail "a 2D sound depends on the distance: $near2d dB against $far2d dB"
passed=$((passed + 1))
echo "$passed passed, 0 failed"
