#!/usr/bin/env bash
# What presentations play, recorded with the capture's sound (-capture-sound), which mixes exactly one
# step of sound per frame without a sound device: a looping sound node is a quarter as loud (12 dB
# less) at four times the distance, a 2D sound node sounds the same wherever the camera is, an
# embedded sound plays without its file, the same run gives the same samples, a script's zqbPlaySound
# is heard from the frame whose key handler called it, and without an OpenAL that can mix without a
# device the player says so and plays on silently; the sound libraries' own complaints about a
# missing sound card stay off stderr.
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
begin_test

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
      {"type": "vcam", "name": "listener", "position": [0, 0, $1], "payload": {"target": [0, 0, 30], "active": true}},
      {"type": "v3ds", "name": "source", "position": [0, 0, 30], "payload": {"file": "embedded/tone.wav", "minDistance": 2,
       "playMode": "looping", "playAs2D": $2}}
    ]}}
  }]
}
EOF2
}
# The node stands at z 30; the camera 10 or 40 units before it.
for case in "near 20 false" "far -10 false" "near2d 20 true" "far2d -10 true"; do
  read -r name z flat <<<"$case"
  scene "$z" "$flat" >"$name.json"
done
# The same room without the sound node.
jq 'del(.scenes[0].sceneGraph.root.children[1]) | del(.embeddedFiles)' near.json >quiet.json
for name in near far near2d far2d quiet; do
  "$bin/vlkd-build" "$name.json" "$name.vlkd" || fail "vlkd-build $name.json"
  "$bin/vlkd-publish" --driver 2 --width 160 --height 120 "$name.vlkd" "$name"
done
mv tone.wav aside.wav

start_xvfb
# sox's "stat" of the left channel of a stretch of a WAV file given in frames (start, length): prints
# the value of the line named $4 ("RMS amplitude", "Maximum amplitude", "Rough frequency", ...).
stat_of() {
  sox "$1" -n trim "$2s" "$3s" remix 1 stat 2>&1 |
    awk -F: -v k="$4" '{ name = $1; gsub(/ +/, " ", name) } name == k { gsub(/ /, "", $2); print $2 }'
}
db() { awk -v a="$1" 'BEGIN { printf "%.2f", (a > 0 ? 20 * log(a) / log(10) : -999) }'; }

# 25 frames of 40 ms: exactly one second of sound, 48000 stereo frames of 16 bits after the header.
for name in near far near2d far2d; do
  capture "./$name" -frames:25 -step:40 -capture-sound:"$work/$name.wav" -capture-last:"$work/$name.png" \
    >/dev/null 2>"$name.err" || fail "$name: exit code $? ($(cat "$name.err"))"
  size=$(stat -c %s "$name.wav")
  [ "$size" = $((44 + 48000 * 4)) ] || fail "$name.wav holds $size bytes, not one second of sound"
done
# The player found the sound in the document: its file was moved away.
near=$(stat_of near.wav 4800 43200 "RMS amplitude") far=$(stat_of far.wav 4800 43200 "RMS amplitude")
echo "RMS after the first 0.1 s: near $near ($(db "$near") dB), far $far ($(db "$far") dB)"
awk -v n="$near" 'BEGIN { exit !(n > 0.01) }' || fail "the near sound is not heard: $near"
awk -v n="$near" -v f="$far" 'BEGIN { r = f / n; exit !(r > 0.24 && r < 0.26) }' ||
  fail "at 4 times the distance (gain 2/40 against 2/10) the level is $far, near $near"
frequency=$(stat_of near.wav 4800 43200 "Rough frequency")
[ "$frequency" -ge 430 ] && [ "$frequency" -le 450 ] || fail "the near sound is at $frequency Hz, not 440"
ok

cmp -s near2d.wav far2d.wav || fail "a 2D sound depends on where the camera is"
awk -v a="$(stat_of near2d.wav 4800 43200 "RMS amplitude")" 'BEGIN { exit !(a > 0.2) }' ||
  fail "the 2D sound is not heard"
ok

capture ./near -frames:25 -step:40 -capture-sound:"$work/again.wav" >/dev/null 2>&1 || fail "again: exit $?"
cmp -s near.wav again.wav || fail "the same run gave other samples"
# Other steps give the same sound for the same time: 50 frames of 20 ms.
capture ./near -frames:50 -step:20 -capture-sound:"$work/steps.wav" >/dev/null 2>&1 || fail "steps: exit $?"
cmp -s near.wav steps.wav || fail "50 frames of 20 ms sound other than 25 of 40 ms"
ok

# A script plays a file when Space goes down at frame 10: frames 0 to 9 are silent to the last
# sample, the tone starts in the first millisecond of frame 10 and lasts its half second.
mv aside.wav tone.wav
cat >play.nut <<'NUT'
function key(code)
{
    if (code == 32)
        zqbPlaySound("tone.wav");
}
zqbRegisterKeyDownEvent("key");
NUT
printf '10 key down Space\n11 key up Space\n' >space.events
capture ./quiet -frames:30 -step:40 -script:play.nut -events:space.events -capture-sound:"$work/script.wav" \
  >/dev/null 2>script.err || fail "script: exit code $? ($(cat script.err))"
silent=$(stat_of script.wav 0 19200 "Maximum amplitude")
[ "$silent" = "0.000000" ] || fail "sound before the key: maximum $silent"
[ "$(stat_of script.wav 19200 48 "Maximum amplitude")" != "0.000000" ] || fail "nothing in frame 10's first ms"
played=$(stat_of script.wav 19200 24000 "RMS amplitude")
awk -v a="$played" 'BEGIN { exit !(a > 0.2) }' || fail "the script's sound is not heard: $played"
frequency=$(stat_of script.wav 19200 24000 "Rough frequency")
[ "$frequency" -ge 430 ] && [ "$frequency" -le 450 ] || fail "the script's sound is at $frequency Hz, not 440"
after=$(stat_of script.wav 43300 14300 "Maximum amplitude")
[ "$after" = "0.000000" ] || fail "the script's sound lasts past its half second: maximum $after"
ok

# An OpenAL library that cannot mix without a device: one line on stderr, no file, frames still drawn.
LD_LIBRARY_PATH="$bin/no-loopback${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" capture ./near -frames:3 \
  -capture-sound:"$work/none.wav" -capture-last:"$work/none.png" >/dev/null 2>none.err ||
  fail "without loopback: exit code $? ($(cat none.err))"
grep -qx "ostrilo-player: -capture-sound: the installed OpenAL library cannot mix without a sound device (it lacks the ALC_SOFT_loopback extension); the presentation plays silently and $work/none.wav is not written" none.err ||
  fail "without loopback, stderr says: $(cat none.err)"
[ ! -e none.wav ] && [ -s none.png ] || fail "without loopback: a sound file, or no frame"
# A sound file that cannot be written ends the capture's run with 1, after every frame was drawn.
set +e
capture ./near -frames:3 -capture-sound:/dev/full -capture-last:"$work/full.png" >/dev/null 2>full.err
code=$?
set -e
[ "$code" = 1 ] && grep -q "^ostrilo-player: cannot write /dev/full: No space left on device" full.err ||
  fail "a sound file on a full disk: exit $code, $(cat full.err)"
ok

# Played on the machine's sound device, or without one: stderr holds no line of OpenAL Soft's or
# ALSA's own (the player's console says when sound is off).
timeout 120 env -u ALSOFT_LOGLEVEL -u ALSOFT_CONF "$PWD/near" -frames:3 -capture-last:"$work/device.png" >/dev/null 2>device.err ||
  fail "on the sound device: exit code $?"
! grep -E "^(ALSA lib|AL lib)" device.err || fail "the sound libraries wrote to stderr"
ok
finish_test
