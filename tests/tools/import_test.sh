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
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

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
  passed=$((passed + 1))
}

import_case refused X/test_cube_compressed.x "the engine cannot load this mesh"
import_case hangs LWO/LWOB/sphere_with_mat_gloss_10pc.lwo "the engine's importer did not finish within 3 s and was stopped"

# No importer child is left behind.
if pgrep -f "vlkd-build --import-timeout 3 $work" >/dev/null; then
  echo "FAIL: an importer is still running"; failed=$((failed + 1))
else
  passed=$((passed + 1))
fi

# Formats the engine does load come through with their buffers.
printf '{"scenes": [{"sceneGraph": {"root": {"children": [{"type": "vmsh", "payload": {"mesh": {"mesh": {"file": "%s"}}}}]}}}]}\n' \
  "$models/IRRMesh/cellar.irrmesh" >"$work/cellar.json"
if "$bin/vlkd-build" "$work/cellar.json" "$work/cellar.vlkd" && "$bin/vlkd-dump" "$work/cellar.vlkd" >"$work/cellar.dump" &&
  [ "$(jq '.scenes[0].sceneGraph.root.children[0].payload.mesh.mesh.buffers | length' "$work/cellar.dump")" = 2 ] &&
  [ "$(jq '.embeddedFiles | length' "$work/cellar.dump")" -ge 2 ]; then
  passed=$((passed + 1))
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
  passed=$((passed + 1))
else
  echo "FAIL: the skinned mesh does not survive embedding"; failed=$((failed + 1))
fi
printf '{"scenes": [{}], "embeddedFiles": [{"kind": "animatedMesh", "file": "%s"}]}\n' \
  "$mods/boats/models/boats_boat.obj" >"$work/static.json"
if ! "$bin/vlkd-build" "$work/static.json" "$work/static.vlkd" 2>"$work/stderr" &&
  grep -qF "cannot import animated mesh $mods/boats/models/boats_boat.obj: this mesh has no joints" "$work/stderr"; then
  passed=$((passed + 1))
else
  echo "FAIL: a static mesh was embedded as an animated one:"; cat "$work/stderr"; failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
