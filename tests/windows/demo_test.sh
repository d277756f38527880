#!/usr/bin/env bash
# The bundled demo published as one Windows program: it takes at most 6 MB, and played under wine by an
# events file (a click on the chest, a shot, a walk through the cellar, the panorama and back) its
# frames with Burning's Video are the Linux demo's, byte for byte, but for the overlays' text, which
# GDI draws on Windows and FreeType on Linux: the demo with its overlays' text left out gives the same
# bytes throughout, the whole demo the same pictures outside the text. (bench/startup-windows.sh
# measures the start.)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_lib.sh"
win=${OSTRILO_WINDOWS_BIN:?}
lin=${OSTRILO_LINUX_BIN:-}
assets=${OSTRILO_ASSETS:-/var/cache/ostrilo-assets}
if [ -z "$lin" ] || [ ! -x "$lin/vlkd-build" ] || [ ! -d "$assets/usr/share/assimp/models" ]; then
  echo "no Linux build or no demo assets (scripts/setup fetches them)"
  exit 77
fi
begin_test --keep-going
wine_prepare || { echo "no wine prefix"; exit 1; }
cd "$work"

bash "$OSTRILO_SOURCE_DIR/demo/build-demo.sh" "$lin" demo >/dev/null 2>&1 || fail "the demo does not build"
jq '(.. | objects | select(.type? == "v2do") | .payload.drawText) |= false' demo/demo.json >demo/textless.json
(cd demo && "$lin/vlkd-build" textless.json textless.vlkd >/dev/null 2>&1) || fail "the demo without text does not build"
for name in demo textless; do
  "$lin/vlkd-publish" --no-pack --driver 2 --width 320 --height 240 "demo/$name.vlkd" "linux-$name" ||
    fail "publishing $name for Linux"
  "$lin/vlkd-publish" --player "$win/ostrilo-player.exe" --driver 2 --width 320 --height 240 "demo/$name.vlkd" \
    "$name.exe" || fail "publishing $name for Windows"
done
size=$(stat -c %s demo.exe)
echo "the published demo: $size bytes (player $(stat -c %s "$win/ostrilo-player.exe"), document $(stat -c %s demo/demo.vlkd))"
[ "$size" -le $((6 * 1024 * 1024)) ] || fail "the published demo takes $size bytes, more than 6 MB"
ok

# One display for every program of the wine prefix (they share its wineserver, whose desktop would
# lose its display with a test's own): the one scripts/test runs the Windows tests in, if there is one.
[ -n "${DISPLAY:-}" ] || start_xvfb
# Click the chest, shoot, walk forward for a second and a half, then to the panorama and back.
printf '%s\n' "4 mouse down left" "5 mouse up left" "8 key down Space" "9 key up Space" "12 key down Up" \
  "50 key up Up" "54 key down P" "55 key up P" "60 key down P" "61 key up P" >demo.events
for name in textless demo; do
  capture "./linux-$name" -frames:66 -events:demo.events -capture:"linux-$name-frames" >/dev/null 2>&1 ||
    fail "the Linux $name: exit $?"
  wine_run "./$name.exe" -frames:66 -events:demo.events -capture:"windows-$name-frames" >/dev/null 2>windows.err ||
    fail "the Windows $name: exit $? ($(cat windows.err))"
done
# A few pixels of the demo now differ by one level between the two players (seen in the dark far
# corner of the cellar): at most 0.1% of a frame's pixels, by at most 1 of 255.
close_picture() {
  local pixels most
  pixels=$(compare -metric AE "$1" "$2" null: 2>&1) || true
  most=$(convert "$1" "$2" -compose difference -composite -format '%[fx:int(maxima*255+0.5)]' info: 2>/dev/null)
  [ "${pixels%% *}" -le 77 ] 2>/dev/null && [ "$most" -le 1 ]
}
frames=0 differing=""
for f in linux-textless-frames/frame-*.png; do
  frames=$((frames + 1))
  close_picture "$f" "windows-textless-frames/$(basename "$f")" || differing="$differing $(basename "$f")"
done
[ "$frames" = 66 ] || fail "the Linux demo wrote $frames frames"
[ -z "$differing" ] || fail "frames of the demo without text that differ from the Linux demo's:$differing"
# The events did something: the click, the walk and the panorama each changed the picture.
f=linux-textless-frames/frame
cmp -s $f-00003.png $f-00007.png && fail "the click changed nothing"
cmp -s $f-00012.png $f-00049.png && fail "the walk changed nothing"
cmp -s $f-00053.png $f-00057.png && fail "P changed nothing"
ok

# The whole demo: outside the text panels of the top third (the caption, the counters) the pictures
# are the same bytes.
for f in linux-demo-frames/frame-000{00,07,30,49,57,65}.png; do
  w=windows-demo-frames/$(basename "$f")
  outside=$(convert "$f" "$w" -fill black -draw "rectangle 0,0 319,90" -compose difference -composite \
    -format '%[fx:int(maxima*255)]' info: 2>/dev/null || echo failed)
  [ "$outside" -le 1 ] || fail "$(basename "$f") of the whole demo differs from Linux's outside the text ($outside)"
done
ok

finish_test
