#!/usr/bin/env bash
# Capture mode: the same document and options give byte-identical frames on every run; replayed keys
# walk the default camera forward and replayed mouse moves turn it; bad events files and bad options
# stop the player before anything runs, naming the file and line. The pictures are the frames drawn
# whatever the driver: the OpenGL run reads them from the buffer drawn into.
# drivers: burning opengl
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
begin_test

cp "$here/../tools/data/cube.obj" "$here/../tools/data/cube.mtl" "$here/../tools/data/red.png" "$work/"
# A crate straight ahead of a scene's default camera (no camera of its own, so the player adds the
# first-person one), and an animated character so that time shows in the pixels.
cat >"$work/walk.json" <<'JSON'
{
  "settings": {"title": "Walk"},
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
"$bin/vlkd-build" "$work/walk.json" "$work/walk.vlkd" >/dev/null || fail "the document does not build"
"$bin/vlkd-publish" --driver "$test_driver" --width 320 --height 240 "$work/walk.vlkd" "$work/walk" || fail "publishing"

# Red pixels of a PNG: how big the crate looks.
red_pixels() {
  convert "$1" -depth 8 txt:- | awk -F'[ ,:()]+' 'NR > 1 && $3 > 150 && $4 < 80 && $5 < 80 { n++ } END { print n + 0 }'
}

start_xvfb
if [ "$test_driver" = 4 ]; then
  plays_on_opengl "$work/walk" -frames:1 -capture-last:"$work/gl.png" || fail "the default driver is not OpenGL"
  ok
fi

# Help and bad command lines.
"$work/walk" -help >"$work/help" || fail "-help exit code"
grep -q -- "-events:FILE" "$work/help" || fail "-help does not list -events:"
set +e
"$work/walk" -frames:0 2>"$work/stderr"
rc=$?
set -e
[ "$rc" = 2 ] || fail "-frames:0 exit code $rc"
grep -q "^ostrilo-player: -frames: takes" "$work/stderr" || fail "-frames:0 message: $(cat "$work/stderr")"
ok

# Determinism: two runs, every frame the same bytes.
printf '3 key down Up\n4 key up Up\n6 mouse move 200 120\n' >"$work/walk.events"
capture "$work/walk" -frames:8 -capture:"$work/one" -events:"$work/walk.events" || fail "first run: exit code $?"
capture "$work/walk" -frames:8 -capture:"$work/two" -events:"$work/walk.events" || fail "second run: exit code $?"
[ "$(ls "$work/one" | wc -l)" = 8 ] || fail "frames written: $(ls "$work/one")"
for f in "$work"/one/frame-*.png; do
  cmp -s "$f" "$work/two/$(basename "$f")" || fail "$(basename "$f") differs between two runs"
done
ok

# Without input the view stands still; walking forward makes the crate bigger; the mouse move to the
# right turns the view, so the crate leaves the middle of the picture.
capture "$work/walk" -frames:8 -capture:"$work/still" || fail "still run: exit code $?"
cmp -s "$work/still/frame-00000.png" "$work/still/frame-00007.png" || fail "the view moved without input"
cmp -s "$work/still/frame-00002.png" "$work/one/frame-00002.png" || fail "frames before the first event differ"
before=$(red_pixels "$work/one/frame-00002.png")
walked=$(red_pixels "$work/one/frame-00005.png")
[ "$walked" -gt $((before * 2)) ] || fail "walking forward: $before red pixels before, $walked after"
[ "$(png_pixel "$work/one/frame-00005.png" 160 120 | cut -d, -f1)" -gt 150 ] || fail "the crate is not ahead"
pixel_is "$work/one/frame-00007.png" 160 120 30,110,120 || fail "the mouse move did not turn the view"
# The last frame alone, through -capture-last, is the same picture as the last of the series.
capture "$work/walk" -frames:8 -capture-last:"$work/last.png" -events:"$work/walk.events" || fail "last: exit $?"
cmp -s "$work/last.png" "$work/one/frame-00007.png" || fail "-capture-last differs from the last frame"
capture "$work/walk" -frames:8 -capture-last:- -events:"$work/walk.events" >"$work/stdout.png" || fail "last to stdout: exit $?"
cmp -s "$work/stdout.png" "$work/last.png" || fail "-capture-last:- does not write the last frame's PNG to the standard output"
ok

# Bad events files: FILE:LINE: message on stderr, exit code 2, no frame written.
check_bad_events() {
  printf '%b' "$1" >"$work/bad.events"
  set +e
  "$work/walk" -frames:3 -capture:"$work/bad" -events:"$work/bad.events" 2>"$work/stderr"
  local rc=$?
  set -e
  [ "$rc" = 2 ] || fail "events '$1': exit code $rc"
  grep -q "^$work/bad.events:$2: .*$3" "$work/stderr" || fail "events '$1': $(cat "$work/stderr")"
  [ ! -d "$work/bad" ] || fail "events '$1': frames were written"
}
check_bad_events '1 key down Up\nx key up Up\n' 2 "frame number"
check_bad_events '# comment\n\n1 key down Upp\n' 3 "unknown key 'Upp'"
check_bad_events '4 mouse move 1\n' 1 "two window pixel"
check_bad_events '5 key down A\n2 key up A\n' 2 "frame 2 comes after frame 5"
set +e
"$work/walk" -frames:3 -events:"$work/missing.events" 2>"$work/stderr"
rc=$?
set -e
[ "$rc" = 2 ] && grep -q "^$work/missing.events: cannot open" "$work/stderr" || fail "missing events file: $rc"
ok

# A frame that cannot be written is an error, not a success.
touch "$work/not-a-folder"
set +e
capture "$work/walk" -frames:2 -capture-last:"$work/not-a-folder/last.png" 2>"$work/stderr"
rc=$?
set -e
[ "$rc" = 1 ] && grep -q "cannot write" "$work/stderr" || fail "unwritable frame: exit code $rc"
set +e
capture "$work/walk" -frames:2 -capture-last:- >/dev/full 2>"$work/stderr"
rc=$?
set -e
[ "$rc" = 1 ] && grep -q "cannot write the last frame to the standard output" "$work/stderr" ||
  fail "a full standard output: exit code $rc"
ok
finish_test
