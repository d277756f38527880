#!/usr/bin/env bash
# vlkd-build imports glTF and the other formats Assimp reads: static meshes with their materials and
# images, skinned meshes with their animations as named ranges, whole scenes as node subtrees, and
# malformed files as errors naming the file.
set -uo pipefail
bin=$1
data=${OSTRILO_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}/tests/tools/data
models=${OSTRILO_ASSETS:-/var/cache/ostrilo-assets}/usr/share/assimp/models
source "$(dirname "$0")/../test_lib.sh"
begin_test --keep-going

# mesh_scene FILE [IMPORTER]: a description of one static mesh node showing FILE.
mesh_scene() {
  local importer=${2:+, \"importer\": \"$2\"}
  printf '{"scenes": [{"sceneGraph": {"root": {"children": [{"type": "vmsh", "payload": {"mesh": {"mesh": {"file": "%s"%s}}}}]}}}]}\n' \
    "$1" "$importer"
}
mesh_of='.scenes[0].sceneGraph.root.children[0].payload.mesh.mesh'

# The generated fixture: two texture coordinate sets, vertex colours, a masked double-sided emissive
# textured material, a blended untextured one, the grid's node placement, the external image embedded.
cp "$data/red.png" "$work/"
lua5.4 "$data/make-gltf.lua" "$work/small.gltf" 3
mesh_scene small.gltf >"$work/small.json"
if "$bin/vlkd-build" "$work/small.json" "$work/small.vlkd" && "$bin/vlkd-dump" "$work/small.vlkd" >"$work/small.dump"; then
  got=$(jq -c "$mesh_of"' | [.boundingBox, (.buffers[] | [.vertexType, .vertices, .indices, .material.type,
    .material.typeParam, .material.diffuse, .material.emissive, .material.backfaceCulling, .material.layer0.texture])]' \
    "$work/small.dump")
  want='[{"min":[0,0,-1],"max":[11,1,0]},["twoTextureCoordinates",9,24,14,0.25,"#FFFF8080","#FF336699",false,"red.png"],["standard",3,3,15,0,"#800000FF","#FF000000",true,""]]'
  images=$(jq -c '.embeddedFiles | map([.kind, .name])' "$work/small.dump")
  if [ "$got" != "$want" ]; then
    fail "the fixture imports as $got"
  elif [ "$images" != '[["image","red.png"]]' ]; then
    fail "the fixture's image is not embedded: $images"
  else
    ok
  fi
else
  fail "the fixture does not build"
fi

# More than 65536 vertices are split into buffers of 16-bit indices, no vertex lost.
lua5.4 "$data/make-gltf.lua" "$work/big.gltf" 257 bin
mesh_scene big.gltf >"$work/big.json"
if "$bin/vlkd-build" "$work/big.json" "$work/big.vlkd" &&
  [ "$(jq -c "[$mesh_of.buffers[] | .vertices]" <("$bin/vlkd-dump" "$work/big.vlkd"))" = '[65536,770,3]' ]; then
  ok
else
  fail "the large grid is not split into 16-bit buffers"
fi

# "importer" picks Assimp for a format the engine reads too; an unknown importer is an error of the key.
cp "$data/cube.obj" "$data/cube.mtl" "$data/blue.png" "$work/"
mesh_scene cube.obj assimp >"$work/obj.json"
if "$bin/vlkd-build" "$work/obj.json" "$work/obj.vlkd" &&
  [ "$(jq -c "[$mesh_of.buffers[] | .indices]" <("$bin/vlkd-dump" "$work/obj.vlkd"))" = '[36]' ]; then
  ok
else
  fail "cube.obj does not import through Assimp"
fi
mesh_scene cube.obj magic >"$work/magic.json"
"$bin/vlkd-build" "$work/magic.json" "$work/magic.vlkd" 2>"$work/stderr"
if [ $? -eq 1 ] && grep -qF 'payload.mesh.mesh.file: the importer must be "auto", "engine" or "assimp", not "magic"' "$work/stderr"; then
  ok
else
  fail "an unknown importer is not refused:"; cat "$work/stderr"
fi

if [ ! -d "$models/glTF2" ]; then
  echo "the assimp test models are not in $models (scripts/setup fetches them): their cases are skipped"
  finish_test
  exit
fi
gltf=$models/glTF2

# A scene imported as a node subtree keeps the file's hierarchy: as many mesh nodes and as deep as
# the glTF's own node tree (read from the JSON chunk of the .glb).
engine=$gltf/2CylinderEngine-glTF-Binary/2CylinderEngine.glb
length=$(od -An -t u4 -j 12 -N 4 "$engine" | tr -d ' ')
dd if="$engine" bs=1 skip=20 count="$length" status=none >"$work/engine.json"
want=$(jq -c 'def depth($i): 1 + ([.nodes[$i].children[]? as $c | depth($c)] | max // 0);
  [([.scenes[0].nodes[] as $r | depth($r)] | max), ([.nodes[] | select(.mesh != null)] | length)]' "$work/engine.json")
printf '{"scenes": [{"sceneGraph": {"root": {"children": [{"type": "vdyt", "name": "engine", "import": "%s"}]}}}]}\n' \
  "$engine" >"$work/scene.json"
if "$bin/vlkd-build" "$work/scene.json" "$work/scene.vlkd" && "$bin/vlkd-dump" "$work/scene.vlkd" >"$work/scene.dump"; then
  got=$(jq -c '.scenes[0].sceneGraph.root.children[0] | def d: 1 + ([.children[]? | d] | max // 0);
    [d - 1, ([.. | objects | select(.type == "vmsh")] | length)]' "$work/scene.dump")
  [ "$got" = "$want" ] && ok || fail "the engine's hierarchy is $got (depth, mesh nodes), its file's $want"
else
  fail "the engine does not import as a scene"
fi

# Cameras come as camera nodes at their node's place, looking down the node's z axis.
printf '{"scenes": [{"sceneGraph": {"root": {"children": [{"import": "%s"}]}}}]}\n' "$gltf/cameras/Cameras.gltf" \
  >"$work/cameras.json"
if "$bin/vlkd-build" "$work/cameras.json" "$work/cameras.vlkd" 2>"$work/stderr" &&
  [ "$(jq -c '[.scenes[0].sceneGraph.root.children[] | select(.type == "vcam") | [.position, .payload.target, .payload.fieldOfView]][0]' \
    <("$bin/vlkd-dump" "$work/cameras.vlkd"))" = '[[0.5,0.5,-3],[0.5,0.5,-2],0.7]' ] &&
  grep -qF 'warning: $.scenes[0].sceneGraph.root.children[0].import: '"$gltf"'/cameras/Cameras.gltf: camera "nodes[2]" is orthographic' "$work/stderr"; then
  ok
else
  fail "the cameras do not import:"; cat "$work/stderr"
fi

# Morph targets are left out with a warning; the mesh still comes as an animated mesh.
printf '{"scenes": [{}], "embeddedFiles": [{"kind": "animatedMesh", "name": "cube", "file": "%s"}]}\n' \
  "$gltf/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf" >"$work/morph.json"
if "$bin/vlkd-build" "$work/morph.json" "$work/morph.vlkd" 2>"$work/stderr" && grep -q "morph targets.*ignored" "$work/stderr"; then
  ok
else
  fail "morph targets are not reported:"; cat "$work/stderr"
fi

# Malformed files, as static meshes, animated meshes and scenes: each imports or fails with Assimp's
# message naming the file, within the time limit; none crashes the importer.
malformed_case() {
  local file=$1 kind=$2
  case $kind in
    mesh) mesh_scene "$file" >"$work/bad.json" ;;
    animated) printf '{"scenes": [{}], "embeddedFiles": [{"kind": "animatedMesh", "file": "%s"}]}\n' "$file" >"$work/bad.json" ;;
    scene) printf '{"scenes": [{"sceneGraph": {"root": {"children": [{"import": "%s"}]}}}]}\n' "$file" >"$work/bad.json" ;;
  esac
  rm -f "$work/bad.vlkd"
  local start=$SECONDS
  "$bin/vlkd-build" --import-timeout 10 "$work/bad.json" "$work/bad.vlkd" 2>"$work/stderr"
  local rc=$? took=$((SECONDS - start))
  if [ "$took" -gt 30 ] || grep -qE "crashed|without an answer|did not finish" "$work/stderr" ||
    { [ "$rc" -eq 0 ] && [ ! -s "$work/bad.vlkd" ]; } ||
    { [ "$rc" -ne 0 ] && { [ "$rc" -ne 1 ] || ! grep -qF "$file: Assimp cannot read this file: " "$work/stderr"; }; }; then
    fail "$kind $file: exit code $rc after $took s:"; cat "$work/stderr"; return
  fi
  ok
}
for file in "$gltf"/wrongTypes/*.gltf "$gltf"/IndexOutOfRange/*.gltf "$gltf"/MissingBin/*.gltf \
  "$gltf"/RecursiveNodes/*.gltf "$gltf"/SchemaFailures/*.gltf; do
  for kind in mesh animated scene; do
    malformed_case "$file" "$kind"
  done
done

finish_test
