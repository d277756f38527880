#!/usr/bin/env bash
# Meshes the engine refuses, and one its loader never finishes, are reported by vlkd-build as errors
# naming the file, within the import time limit.
set -uo pipefail
bin=$1
models=${OSTRILO_ASSETS:-/var/cache/ostrilo-assets}/usr/share/assimp/models
if [ ! -d "$models" ]; then
  echo "the assimp test models are not in $models (scripts/setup fetches them)"
  exit 77
fi
source "$(dirname "$0")/../test_lib.sh"
begin_test --keep-going

# import_case NAME MODEL TEXT: building a scene with MODEL fails within 20 s with TEXT on stderr.
import_case() {
  local name=$1 model=$2 text=$3
  printf '{"scenes": [{"sceneGraph": {"root": {"children": [{"type": "vmsh", "payload": {"mesh": {"mesh": {"file": "%s"}}}}]}}}]}\n' \
    "$models/$model" >"$work/$name.json"
  local start=$SECONDS
  "$bin/vlkd-build" --import-timeout 3 "$work/$name.json" "$work/$name.vlkd" 2>"$work/stderr"
  local rc=$?
  local took=$((SECONDS - start))
  if [ "$rc" -ne 1 ] || [ "$took" -gt 20 ] || [ -e "$work/$name.vlkd" ] ||
    ! grep -qF "children[0].payload.mesh.mesh.file: cannot import mesh $models/$model: $text" "$work/stderr"; then
    echo "FAIL $name: exit code $rc after $took s:"; cat "$work/stderr"; failed=$((failed + 1)); return
  fi
  ok
}

import_case refused X/test_cube_compressed.x "the engine cannot load this mesh"
import_case hangs LWO/LWOB/sphere_with_mat_gloss_10pc.lwo "the engine's importer did not finish within 3 s and was stopped"

# No importer child is left behind.
if pgrep -f "vlkd-build --import-timeout 3 $work" >/dev/null; then
  echo "FAIL: an importer is still running"; failed=$((failed + 1))
else
  ok
fi

# Formats the engine does load come through with their buffers.
printf '{"scenes": [{"sceneGraph": {"root": {"children": [{"type": "vmsh", "payload": {"mesh": {"mesh": {"file": "%s"}}}}]}}}]}\n' \
  "$models/IRRMesh/cellar.irrmesh" >"$work/cellar.json"
if "$bin/vlkd-build" "$work/cellar.json" "$work/cellar.vlkd" && "$bin/vlkd-dump" "$work/cellar.vlkd" >"$work/cellar.dump" &&
  [ "$(jq '.scenes[0].sceneGraph.root.children[0].payload.mesh.mesh.buffers | length' "$work/cellar.dump")" = 2 ] &&
  [ "$(jq '.embeddedFiles | length' "$work/cellar.dump")" -ge 2 ]; then
  ok
else
  echo "FAIL: the cellar level does not import"; failed=$((failed + 1))
fi

# A skinned mesh is embedded as an animated mesh record; dumped, extracted and built again it stays the
# same record, and a mesh without joints is refused as one.
mods=${OSTRILO_ASSETS:-/var/cache/ostrilo-assets}/usr/share/games/minetest/games/minetest_game/mods
printf '{"scenes": [{}], "embeddedFiles": [{"kind": "animatedMesh", "name": "character.b3d", "file": "%s"}]}\n' \
  "$mods/player_api/models/character.b3d" >"$work/skinned.json"
if "$bin/vlkd-build" "$work/skinned.json" "$work/skinned.vlkd" &&
  "$bin/vlkd-dump" --extract "$work/x" -o "$work/x/doc.json" "$work/skinned.vlkd" &&
  [ "$(jq -c '.embeddedFiles | map([.kind, .name, .file])' "$work/x/doc.json")" = \
    '[["animatedMesh","character.b3d","character.b3d.vlkanim"]]' ] &&
  "$bin/vlkd-build" "$work/x/doc.json" "$work/again.vlkd" && cmp "$work/skinned.vlkd" "$work/again.vlkd"; then
  ok
else
  echo "FAIL: the skinned mesh does not survive embedding"; failed=$((failed + 1))
fi
printf '{"scenes": [{}], "embeddedFiles": [{"kind": "animatedMesh", "file": "%s"}]}\n' \
  "$mods/boats/models/boats_boat.obj" >"$work/static.json"
if ! "$bin/vlkd-build" "$work/static.json" "$work/static.vlkd" 2>"$work/stderr" &&
  grep -qF "cannot import animated mesh $mods/boats/models/boats_boat.obj: this mesh has no joints" "$work/stderr"; then
  ok
else
  echo "FAIL: a static mesh was embedded as an animated one:"; cat "$work/stderr"; failed=$((failed + 1))
fi

# Every mesh the engine loads imports as a static mesh, animation frames or not (a mesh without
# animation has none); as an animated mesh, only a skinned one is taken, and a frame-animated one is
# refused with what to do instead.
static_case() {
  local model=$1
  printf '{"scenes": [{"sceneGraph": {"root": {"children": [{"type": "vmsh", "payload": {"mesh": {"mesh": {"file": "%s"}}}}]}}}]}\n' \
    "$model" >"$work/static-case.json"
  if "$bin/vlkd-build" "$work/static-case.json" "$work/static-case.vlkd" 2>"$work/stderr" &&
    "$bin/vlkd-dump" "$work/static-case.vlkd" >"$work/static-case.dump" &&
    [ "$(jq '.scenes[0].sceneGraph.root.children[0].payload.mesh.mesh.buffers | length' "$work/static-case.dump")" -ge 1 ]; then
    ok
  else
    echo "FAIL: $model does not import as a static mesh:"; cat "$work/stderr"; failed=$((failed + 1))
  fi
}
animated_case() {
  local model=$1 text=$2
  printf '{"scenes": [{}], "embeddedFiles": [{"kind": "animatedMesh", "file": "%s"}]}\n' "$model" >"$work/animated-case.json"
  "$bin/vlkd-build" "$work/animated-case.json" "$work/animated-case.vlkd" 2>"$work/stderr"
  local rc=$?
  if { [ -z "$text" ] && [ "$rc" -eq 0 ]; } ||
    { [ -n "$text" ] && [ "$rc" -eq 1 ] && grep -qF "\$.embeddedFiles[0].file: cannot import animated mesh $model: $text" "$work/stderr"; }; then
    ok
  else
    echo "FAIL: $model as an animated mesh: exit code $rc"; cat "$work/stderr"; failed=$((failed + 1))
  fi
  rm -f "$work/animated-case.vlkd"
}
for model in MS3D/jeep1.ms3d MS3D/Wuson.ms3d MS3D/twospheres.ms3d MS3D/twospheres_withmats.ms3d B3D/WusonBlitz.b3d \
  X/test.x X/anim_test.x MD2/sydney.md2 3DS/test1.3ds OBJ/spider.obj; do
  static_case "$models/$model"
done
static_case "$mods/doors/models/door_a.b3d"
animated_case "$models/X/anim_test.x" ""
animated_case "$models/MS3D/jeep1.ms3d" ""
animated_case "$models/MD2/sydney.md2" "this mesh is animated frame by frame"
animated_case "$models/OBJ/spider.obj" "this mesh has no joints: it is not a skinned mesh; import it as a static mesh"

# A texture the mesh names by another case is found (with a warning); one that is not there at all is
# a warning naming it, and --strict makes either an error.
mkdir -p "$work/case"
cp "$OSTRILO_SOURCE_DIR/tests/tools/data/cube.obj" "$work/case/"
cp "$OSTRILO_SOURCE_DIR/tests/tools/data/red.png" "$work/case/Red.PNG"
printf 'newmtl crate\nKd 1 1 1\nmap_Kd red.png\n' >"$work/case/cube.mtl"
printf '{"scenes": [{"sceneGraph": {"root": {"children": [{"type": "vmsh", "payload": {"mesh": {"mesh": {"file": "cube.obj"}}}}]}}}]}\n' >"$work/case/d.json"
if "$bin/vlkd-build" "$work/case/d.json" "$work/case/d.vlkd" 2>"$work/stderr" &&
  grep -qF "warning: \$.scenes[0].sceneGraph.root.children[0].payload.mesh.mesh.file: $work/case/cube.obj: the file $work/case/red.png is not there; $work/case/Red.PNG, whose name differs only in case, is used" "$work/stderr" &&
  [ "$("$bin/vlkd-dump" "$work/case/d.vlkd" | jq -c '[.embeddedFiles[].name]')" = '["Red.PNG"]' ]; then
  ok
else
  echo "FAIL: a texture named by another case:"; cat "$work/stderr"; failed=$((failed + 1))
fi
rm "$work/case/Red.PNG" "$work/case/d.vlkd"
if "$bin/vlkd-build" "$work/case/d.json" "$work/case/d.vlkd" 2>"$work/stderr" &&
  grep -qF "warning: \$.scenes[0].sceneGraph.root.children[0].payload.mesh.mesh.file: $work/case/cube.obj: the engine's loader: Could not open file of texture: $work/case/red.png" "$work/stderr" &&
  ! "$bin/vlkd-build" --strict "$work/case/d.json" "$work/case/strict.vlkd" 2>/dev/null && [ ! -e "$work/case/strict.vlkd" ]; then
  ok
else
  echo "FAIL: a missing texture of a mesh is not a warning (or --strict writes):"; cat "$work/stderr"; failed=$((failed + 1))
fi

# Meshes of the engine's formats and an animated mesh come back with the same bits through dump and
# build: the document built from the dump is the same document.
mkdir -p "$work/trip"
cat >"$work/trip/d.json" <<EOF
{"scenes": [{"sceneGraph": {"root": {"children": [
  {"type": "vmsh", "id": 1, "name": "3ds", "payload": {"mesh": {"mesh": {"file": "$models/3DS/test1.3ds"}}}},
  {"type": "vmsh", "id": 2, "name": "md2", "payload": {"mesh": {"mesh": {"file": "$models/MD2/sydney.md2"}}}},
  {"type": "vmsh", "id": 3, "name": "obj", "payload": {"mesh": {"mesh": {"file": "$models/OBJ/spider.obj"}}}},
  {"type": "vanm", "id": 4, "name": "x", "payload": {"mesh": "anim"}}]}}}],
 "embeddedFiles": [{"kind": "animatedMesh", "name": "anim", "file": "$models/X/anim_test.x",
                    "ranges": [{"name": "all", "begin": 0, "end": 20}]}]}
EOF
if "$bin/vlkd-build" "$work/trip/d.json" "$work/trip/d.vlkd" 2>/dev/null &&
  "$bin/vlkd-dump" --extract "$work/trip/one" -o "$work/trip/one/d.json" "$work/trip/d.vlkd" &&
  "$bin/vlkd-build" "$work/trip/one/d.json" "$work/trip/again.vlkd" 2>/dev/null &&
  cmp "$work/trip/d.vlkd" "$work/trip/again.vlkd"; then
  ok
else
  echo "FAIL: engine meshes do not come back byte for byte through dump and build"; failed=$((failed + 1))
fi

# A file that many nodes name is imported once for each importer: its loader's warning (a texture it
# cannot find) is said once per import, and every node gets the mesh.
data=$(dirname "$0")/data
sed 's/cube.mtl/lost.mtl/' "$data/cube.obj" >"$work/lost.obj"
sed 's/red.png/missing.png/' "$data/cube.mtl" >"$work/lost.mtl"
node='{"type": "vmsh", "payload": {"mesh": {"mesh": {"file": "lost.obj"%s}}}}'
printf '{"scenes": [{"sceneGraph": {"root": {"children": [%s, %s, %s, %s]}}}]}\n' \
  "$(printf "$node" '')" "$(printf "$node" '')" "$(printf "$node" ', "importer": "engine"')" \
  "$(printf "$node" '')" >"$work/shared.json"
if "$bin/vlkd-build" "$work/shared.json" "$work/shared.vlkd" 2>"$work/stderr" &&
  [ "$(grep -c 'missing.png' "$work/stderr")" = 2 ] &&
  grep -q 'children\[0\].payload.mesh.mesh.file: .*lost.obj' "$work/stderr" &&
  grep -q 'children\[2\].payload.mesh.mesh.file: .*lost.obj' "$work/stderr" &&
  "$bin/vlkd-dump" "$work/shared.vlkd" >"$work/shared.dump" &&
  [ "$(jq -c '[.scenes[0].sceneGraph.root.children[].payload.mesh.mesh.buffers | length]' "$work/shared.dump")" = '[1,1,1,1]' ]; then
  ok
else
  echo "FAIL: a file named by four nodes with two importers is not imported twice:"; cat "$work/stderr"
  failed=$((failed + 1))
fi

finish_test
