#!/usr/bin/env bash
# Builds the bundled demo presentations: build-demo.sh BIN_DIR OUT_DIR writes OUT_DIR/demo.vlkd and
# OUT_DIR/panorama.vlkd, whose cube shows the same panorama as the sky box.
# demo.json names its files relative to its own folder, so the folder it is built in gets the assets
# that scripts/setup fetched (as "assets") and the sky box faces cut from a panorama (as "sky").
set -euo pipefail
bin=$1
out=$2
assets=${OSTRILO_ASSETS:-/var/cache/ostrilo-assets}
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -d "$assets/usr/share/assimp/models" ]; then
  echo "build-demo: the demo's assets are not in $assets; run scripts/setup first" >&2
  exit 1
fi
mkdir -p "$out/sky"
cp "$here/demo.json" "$here/demo.nut" "$here/panorama.json" "$here/panorama-cube.obj" "$here/panorama-cube.mtl" "$out/"
ln -sfn "$assets" "$out/assets"
# The cart and the door name their textures as lying beside them, where the package keeps its models
# apart from its textures: each prop gets a folder of its own with both, so that they load whole.
mods=assets/usr/share/games/minetest/games/minetest_game/mods
mkdir -p "$out/props"
for file in carts/models/carts_cart.b3d carts/textures/carts_cart.png doors/models/door_a.b3d \
  doors/textures/doors_door_wood.png; do
  ln -sfn "../$mods/$file" "$out/props/${file##*/}"
done
# The lantern's flame: a flip-book of eight frames, a flame that flickers in height, width and lean.
mkdir -p "$out/flame"
heights=(96 104 100 110 98 106 102 94)
widths=(15 14 16 13 15 14 16 15)
leans=(0 2 -1 3 -2 1 -3 0)
for i in 0 1 2 3 4 5 6 7; do
  h=${heights[$i]} w=${widths[$i]} lean=${leans[$i]}
  convert -size 64x128 xc:none \
    -fill '#ff5a00' -draw "ellipse $((32 + lean)),$((128 - h / 2)) $w,$((h / 2)) 0,360" \
    -fill '#ffb020' -draw "ellipse $((32 + lean / 2)),$((128 - h / 3)) $((w * 2 / 3)),$((h / 3)) 0,360" \
    -fill '#fff4c0' -draw "ellipse 32,$((128 - h / 6)) $((w / 3)),$((h / 6)) 0,360" \
    -blur 0x2.5 -depth 8 "$out/flame/flame-$i.png"
done
# The two fighters: the character's green shirt turned red for one and blue for the other.
mkdir -p "$out/fighter"
skin="$assets/usr/share/games/minetest/games/minetest_game/mods/player_api/models/character.png"
for team in red:0,1 blue:1,2; do
  convert "$skin" \( +clone -channel RGB -separate +channel -swap "${team#*:}" -combine \) \
    \( -clone 0 -fx 'g>r+0.08&&g>b+0.08' \) -compose over -composite "$out/fighter/${team%%:*}.png"
done
"$bin/vlkd-skybox" "$assets/usr/share/assimp/models/LWO/LWO2/MappingModes/earthSpherical.jpg" "$out/sky"
"$bin/vlkd-build" "$out/demo.json" "$out/demo.vlkd"
"$bin/vlkd-build" "$out/panorama.json" "$out/panorama.vlkd"
