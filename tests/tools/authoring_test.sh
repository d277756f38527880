#!/usr/bin/env bash
# What vlkd-build gives authors: imported nodes named by name or path get ids, names, behaviours,
# materials, visibility and collision from the description (and a name or path that matches nothing is
# an error naming it); textures of a mesh read through a linked folder (the mesh's, or one further
# down) are stored relative to the description; a missing texture of a mesh, an imported scene or an
# animated mesh is no warning when the description gives that buffer one.
set -uo pipefail
bin=$1
data=${OSTRILO_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}/tests/tools/data
source "$(dirname "$0")/../test_lib.sh"
begin_test --keep-going
cd "$work"

# A glTF file of one triangle used by four nodes: Body with its child Door, a node without a name,
# and Lamp, which has no mesh.
cat >parts.gltf <<'EOF2'
{"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 2, 3]}],
 "nodes": [{"name": "Body", "mesh": 0, "children": [1]}, {"name": "Door", "mesh": 0, "translation": [2, 0, 0]},
           {"mesh": 0, "translation": [0, 3, 0]}, {"name": "Lamp", "translation": [0, 5, 0]}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "material": 0}]}],
 "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1, 1]}}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]}],
 "bufferViews": [{"buffer": 0, "byteLength": 36}],
 "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]}
EOF2
# imported RECORD-CHANGES: a description importing parts.gltf with these changes.
imported() {
  printf '{"scenes": [{"sceneGraph": {"root": {"children": [{"type": "vdyt", "name": "machine", "import": "parts.gltf", "imported": %s}]}}}]}\n' "$1"
}
imported '{"Body/Door": {"id": 7, "name": "front door", "materials": [{"lighting": false, "diffuse": "#FFFF0000"}],
             "collision": false, "behaviours": [{"kind": "onClick", "action": [{"kind": "setVisibility", "mode": "invisible", "currentNode": true}]}]},
           "nodes[2]": {"visible": false, "id": 8}, "Lamp": {"id": 9}}' >changed.json
if "$bin/vlkd-build" changed.json changed.vlkd && "$bin/vlkd-dump" changed.vlkd >changed.dump; then
  got=$(jq -c '[.scenes[0].sceneGraph.root.children[0] | .. | objects | select(has("type") and has("name")) |
    [.type, .name, .id, .visible, .payload.collision, (.behaviours | length),
     .payload.mesh.mesh.buffers[0].material.lighting, .payload.mesh.mesh.buffers[0].material.diffuse]]' changed.dump)
  want='[["vdyt","machine",-1,true,null,0,null,null],["vmsh","Body",-1,true,true,0,true,"#FFFFFFFF"],["vmsh","front door",7,true,false,1,false,"#FFFF0000"],["vmsh","nodes[2]",8,false,true,0,true,"#FFFFFFFF"],["vdyt","Lamp",9,true,null,0,null,null]]'
  [ "$got" = "$want" ] && ok || fail "the changed imported nodes: $got"
else
  fail "the description with changes to imported nodes does not build"
fi

# A bare name changes every node of that name; a record without a type may change what it imports.
printf '{"scenes": [{"sceneGraph": {"root": {"children": [{"import": "parts.gltf", "imported": {"Door": {"id": 3}}}]}}}]}\n' >bare.json
if "$bin/vlkd-build" bare.json bare.vlkd && [ "$("$bin/vlkd-dump" bare.vlkd | jq -c '[.. | objects | select(.name? == "Door") | .id]')" = '[3]' ]; then
  ok
else
  fail "a record without a type does not change the node it imports"
fi

# Errors name the place and the node.
error_case() { # NAME CHANGES TEXT
  imported "$2" >"$1.json"
  "$bin/vlkd-build" "$1.json" "$1.vlkd" 2>"$1.err"
  local rc=$?
  if [ "$rc" -ne 1 ] || [ -e "$1.vlkd" ] || ! grep -qF -- "$3" "$1.err"; then
    fail "$1: exit code $rc: $(cat "$1.err")"
  else
    ok
  fi
}
error_case missing '{"Body/Window": {"id": 7}}' \
  '$.scenes[0].sceneGraph.root.children[0].imported["Body/Window"]: no node of parts.gltf has the path Body/Window (its nodes: Body, Body/Door, nodes[2], Lamp)'
error_case lamp '{"Lamp": {"collision": true}}' \
  'imported["Lamp"]: Lamp of parts.gltf is a vdyt node; collision and materials belong to mesh nodes (vmsh)'
error_case field '{"Door": {"colour": 1}}' \
  'imported["Door"].colour: an imported node takes id, name, visible, behaviours, materials and collision'
error_case list '[1]' 'children[0].imported: expected an object of changes by node name or path'

# A mesh in a linked folder: its texture is stored, and embedded, under the path through the link.
mkdir real desc
cp "$data/cube.obj" "$data/cube.mtl" "$data/red.png" real/
ln -s ../real desc/linked
printf '{"scenes": [{"sceneGraph": {"root": {"children": [{"type": "vmsh", "payload": {"mesh": {"mesh": {"file": "linked/cube.obj"}}}}]}}}]}\n' >desc/linked.json
if "$bin/vlkd-build" desc/linked.json linked.vlkd; then
  got=$("$bin/vlkd-dump" linked.vlkd | jq -c '[.scenes[0].sceneGraph.root.children[0].payload.mesh.mesh.buffers[].material.layer0.texture, (.embeddedFiles | map(.name))]')
  [ "$got" = '["linked/red.png",["linked/red.png"]]' ] && ok || fail "the texture through the link is stored as $got"
else
  fail "the mesh in the linked folder does not build"
fi

# A mesh whose material library names a texture in a linked folder below the mesh's own: the same.
mkdir -p desc/below shared/textures
cp "$data/red.png" shared/textures/
ln -s ../../shared/textures desc/below/textures
sed 's#red.png#textures/red.png#' "$data/cube.mtl" >desc/below/cube.mtl
cp "$data/cube.obj" desc/below/
printf '{"scenes": [{"sceneGraph": {"root": {"children": [{"type": "vmsh", "payload": {"mesh": {"mesh": {"file": "below/cube.obj"}}}}]}}}]}\n' >desc/below.json
if "$bin/vlkd-build" desc/below.json below.vlkd; then
  got=$("$bin/vlkd-dump" below.vlkd | jq -c '[.scenes[0].sceneGraph.root.children[0].payload.mesh.mesh.buffers[].material.layer0.texture, (.embeddedFiles | map(.name))]')
  [ "$got" = '["below/textures/red.png",["below/textures/red.png"]]' ] && ok || fail "the texture in the linked folder below is stored as $got"
else
  fail "the mesh whose textures are in a linked folder does not build"
fi

# A mesh whose own texture is missing: no warning while every node gives that buffer a texture.
sed 's/red.png/gone.png/' "$data/cube.mtl" >gone.mtl
sed 's/cube.mtl/gone.mtl/' "$data/cube.obj" >gone.obj
cp "$data/red.png" .
node_with() { printf '{"type": "vmsh", "payload": {"mesh": {"mesh": {"file": "gone.obj"%s}}}}' "$1"; }
textured=$(node_with ', "buffers": [{"material": {"layer0": {"texture": "red.png"}}}]')
printf '{"scenes": [{"sceneGraph": {"root": {"children": [%s]}}}]}\n' "$textured" >replaced.json
printf '{"scenes": [{"sceneGraph": {"root": {"children": [%s, %s]}}}]}\n' "$textured" "$(node_with '')" >one-left.json
"$bin/vlkd-build" --strict replaced.json replaced.vlkd 2>replaced.err && [ ! -s replaced.err ] && ok ||
  fail "a replaced missing texture still warns: $(cat replaced.err)"
"$bin/vlkd-build" one-left.json one-left.vlkd 2>one-left.err
grep -q 'warning: \$\.scenes\[0\]\.sceneGraph\.root\.children\[0\]\.payload\.mesh\.mesh\.file: .*gone.obj: .*gone.png' one-left.err && ok ||
  fail "a node that shows the missing texture gives no warning: $(cat one-left.err)"

# A scene whose image is missing: no warning when the description gives the node that buffer a texture.
lua5.4 -e "io.write(string.pack('<fffffffff', 0, 0, 0, 1, 0, 0, 0, 1, 0), string.pack('<ffffff', 0, 0, 1, 0, 0, 1))" >panel.bin
cat >panel.gltf <<'EOF2'
{"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"name": "Panel", "mesh": 0}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "material": 0}]}],
 "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
 "textures": [{"source": 0}], "images": [{"uri": "gone.png"}],
 "buffers": [{"uri": "panel.bin", "byteLength": 60}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 24}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
               {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC2"}]}
EOF2
panel() { printf '{"scenes": [{"sceneGraph": {"root": {"children": [{"type": "vdyt", "import": "panel.gltf", "imported": %s}]}}}]}\n' "$1"; }
panel '{"Panel": {"materials": [{"layer0": {"texture": "red.png"}}]}}' >panel-replaced.json
panel '{"Panel": {"id": 4}}' >panel-kept.json
"$bin/vlkd-build" --strict panel-replaced.json panel-replaced.vlkd 2>panel-replaced.err && [ ! -s panel-replaced.err ] && ok ||
  fail "an imported scene's missing image that the description replaces still warns: $(cat panel-replaced.err)"
"$bin/vlkd-build" panel-kept.json panel-kept.vlkd 2>panel-kept.err
grep -q 'warning: \$\.scenes\[0\]\.sceneGraph\.root\.children\[0\]\.import: .*panel.gltf: cannot read image .*gone.png' panel-kept.err && ok ||
  fail "an imported scene that shows its missing image gives no warning: $(cat panel-kept.err)"

# An animated mesh whose image is missing: no warning when the node that shows it gives that buffer a
# texture.
lua5.4 -e "io.write(string.pack('<fffffffff', 0, 0, 0, 1, 0, 0, 0, 1, 0), string.pack('<ff', 0, 1),
  string.pack('<ffffffff', 0, 0, 0, 1, 0, 0, 0.70710678, 0.70710678), string.pack('<ffffff', 0, 0, 1, 0, 0, 1))" >spin.bin
cat >spin.gltf <<'EOF2'
{"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"name": "a", "mesh": 0}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 3}, "material": 0}]}],
 "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
 "textures": [{"source": 0}], "images": [{"uri": "gone.png"}],
 "buffers": [{"uri": "spin.bin", "byteLength": 100}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 8},
                 {"buffer": 0, "byteOffset": 44, "byteLength": 32}, {"buffer": 0, "byteOffset": 76, "byteLength": 24}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
               {"bufferView": 1, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
               {"bufferView": 2, "componentType": 5126, "count": 2, "type": "VEC4"},
               {"bufferView": 3, "componentType": 5126, "count": 3, "type": "VEC2"}],
 "animations": [{"name": "spin", "samplers": [{"input": 1, "output": 2}],
                 "channels": [{"sampler": 0, "target": {"node": 0, "path": "rotation"}}]}]}
EOF2
spin() {
  printf '{"embeddedFiles": [{"kind": "animatedMesh", "name": "spin", "file": "spin.gltf"}], "scenes": [{"sceneGraph": {"root": {"children": [{"type": "vanm", "payload": {"mesh": "spin"}%s}]}}}]}\n' "$1"
}
spin ', "materials": [{"layer0": {"texture": "red.png"}}]' >spin-replaced.json
spin '' >spin-kept.json
"$bin/vlkd-build" --strict spin-replaced.json spin-replaced.vlkd 2>spin-replaced.err && [ ! -s spin-replaced.err ] && ok ||
  fail "an animated mesh's missing image that its node replaces still warns: $(cat spin-replaced.err)"
"$bin/vlkd-build" spin-kept.json spin-kept.vlkd 2>spin-kept.err
grep -q 'warning: \$\.embeddedFiles\[0\]\.file: .*spin.gltf: cannot read image .*gone.png' spin-kept.err && ok ||
  fail "an animated mesh node that shows its missing image gives no warning: $(cat spin-kept.err)"

finish_test
