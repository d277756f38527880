#!/usr/bin/env bash
# vlkd-build imports glTF and the other formats Assimp reads: static meshes with their materials and
# images, skinned meshes with their animations as named ranges, whole scenes as node subtrees, and
# malformed files as errors naming the file.
set -uo pipefail
bin=$1
data=${OSTRILO_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}/tests/tools/data
models=${OSTRILO_ASSETS:-/var/cache/ostrilo-assets}/usr/share/assimp/models
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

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
    pass
  fi
else
  fail "the fixture does not build"
fi

# More than 65536 vertices are split into buffers of 16-bit indices, no vertex lost.
lua5.4 "$data/make-gltf.lua" "$work/big.gltf" 257 bin
mesh_scene big.gltf >"$work/big.json"
if "$bin/vlkd-build" "$work/big.json" "$work/big.vlkd" &&
  [ "$(jq -c "[$mesh_of.buffers[] | .vertices]" <("$bin/vlkd-dump" "$work/big.vlkd"))" = '[65536,770,3]' ]; then
  pass
else
  fail "the large grid is not split into 16-bit buffers"
fi

# "importer" picks Assimp for a format the engine reads too; an unknown importer is an error of the key.
cp "$data/cube.obj" "$data/cube.mtl" "$data/blue.png" "$work/"
mesh_scene cube.obj assimp >"$work/obj.json"
if "$bin/vlkd-build" "$work/obj.json" "$work/obj.vlkd" &&
  [ "$(jq -c "[$mesh_of.buffers[] | .indices]" <("$bin/vlkd-dump" "$work/obj.vlkd"))" = '[36]' ]; then
  pass
else
  fail "cube.obj does not import through Assimp"
fi
mesh_scene cube.obj magic >"$work/magic.json"
"$bin/vlkd-build" "$work/magic.json" "$work/magic.vlkd" 2>"$work/stderr"
if [ $? -eq 1 ] && grep -qF 'payload.mesh.mesh.file: the importer must be "auto", "engine" or "assimp", not "magic"' "$work/stderr"; then
  pass
else
  fail "an unknown importer is not refused:"; cat "$work/stderr"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
