#!/usr/bin/env bash
# Plays a skinned character held at a known frame in a real window on each driver, seen
# from the side: standing (frame 0, a range played at speed 0) its legs make one narrow silhouette;
# in mid stride (frame 173 of its walk, a one-frame range) they spread apart with background between
# them. Both documents embed the character and name its ranges.
# drivers: burning opengl
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
assets=${OSTRILO_ASSETS:-/var/cache/ostrilo-assets}
models=$assets/usr/share/games/minetest/games/minetest_game/mods/player_api/models
if [ ! -f "$models/character.b3d" ]; then
  echo "the character is not in $assets (scripts/setup fetches it)"
  exit 77
fi
source "$here/xvfb_lib.sh"
begin_test
cp "$models/character.b3d" "$models/character.png" "$work/"

# describe NAME START END SPEED: a document showing the character playing START..END at SPEED.
describe() {
  cat >"$work/$1.json" <<JSON
{
  "settings": {"title": "Character $1"},
  "embeddedFiles": [
    {"kind": "animatedMesh", "name": "character.b3d", "file": "character.b3d",
     "ranges": [{"name": "stand", "begin": 0, "end": 79}, {"name": "walk", "begin": 168, "end": 187}]}
  ],
  "scenes": [
    {"header": {"name": "Stage", "background": "#FF203040"},
     "sceneGraph": {"root": {"children": [
       {"type": "vanm", "id": 1, "name": "character",
        "payload": {"mesh": "character.b3d", "startFrame": $2, "endFrame": $3, "speed": $4},
        "materials": [{"lighting": false, "backfaceCulling": false,
                       "layer0": {"texture": "character.png", "bilinearFilter": false}}]},
       {"type": "vcam", "id": 2, "name": "side", "position": [30, 9, 0],
        "payload": {"target": [0, 9, 0], "active": true}}
     ]}}}
  ]
}
JSON
  "$bin/vlkd-build" "$work/$1.json" "$work/$1.vlkd" || fail "$1 does not build"
  "$bin/vlkd-publish" --driver "$test_driver" --width 320 --height 240 "$work/$1.vlkd" "$work/$1" || fail "$1 does not publish"
}

# Non-background pixels of row $2 of picture $1: "count first last".
row_span() {
  convert "$1" +repage -crop "320x1+0+$2" +repage -depth 8 txt:- |
    awk -F'[ ,:()]+' 'NR > 1 && ($3 - 32)^2 + ($4 - 48)^2 + ($5 - 64)^2 > 400 {
      if (n == 0) first = $1; last = $1; n++ } END { print n + 0, first + 0, last + 0 }'
}

# play NAME: the frame the document shows after a few frames, in $work/NAME.png.
play() {
  capture "$work/$1" -frames:3 -capture-last:"$work/$1.png" || fail "$1: exit code $?"
}

describe standing 0 79 0
describe striding 173 173 0.03
start_xvfb
play standing
play striding

# The row just above the feet.
read -r count first last <<<"$(row_span "$work/standing.png" 158)"
[ "$count" -ge 6 ] && [ $((last - first)) -le 20 ] || fail "standing legs: $count pixels from $first to $last"
standing_middle=$(((first + last) / 2))
read -r count first last <<<"$(row_span "$work/striding.png" 158)"
[ "$count" -ge 12 ] && [ $((last - first)) -ge 40 ] || fail "striding legs: $count pixels from $first to $last"
# Where the standing legs were, the striding ones leave the background visible.
gap=$(convert "$work/striding.png" -format "%[fx:int(255*p{$standing_middle,158}.r)],%[fx:int(255*p{$standing_middle,158}.g)],%[fx:int(255*p{$standing_middle,158}.b)]" info:)
[ "$gap" = "32,48,64" ] || fail "between the striding legs: $gap"
ok
finish_test
