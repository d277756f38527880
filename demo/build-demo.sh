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
cp "$here/demo.json" "$here/panorama.json" "$here/panorama-cube.obj" "$here/panorama-cube.mtl" "$out/"
ln -sfn "$assets" "$out/assets"
"$bin/vlkd-skybox" "$assets/usr/share/assimp/models/LWO/LWO2/MappingModes/earthSpherical.jpg" "$out/sky"
"$bin/vlkd-build" "$out/demo.json" "$out/demo.vlkd"
"$bin/vlkd-build" "$out/panorama.json" "$out/panorama.vlkd"
