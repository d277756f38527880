#!/usr/bin/env bash
# vlkd-dump of a document, built again by vlkd-build from that dump and its extracted files, dumps to
# the same JSON and is the same document byte for byte.
set -euo pipefail
bin=$1
data=$OSTRILO_SOURCE_DIR/tests/tools/data
source "$(dirname "$0")/../test_lib.sh"
begin_test

"$bin/vlkd-build" "$data/scene.json" "$work/first.vlkd" || fail "building the fixture"
"$bin/vlkd-dump" --extract "$work/one" -o "$work/one/doc.json" "$work/first.vlkd" || fail "first dump"
"$bin/vlkd-build" "$work/one/doc.json" "$work/second.vlkd" || fail "building the dump"
"$bin/vlkd-dump" --extract "$work/two" -o "$work/two/doc.json" "$work/second.vlkd" || fail "second dump"
diff -u "$work/one/doc.json" "$work/two/doc.json" || fail "the dumps differ"
cmp "$work/first.vlkd" "$work/second.vlkd" || fail "the documents differ"

# A texture name is data whether or not its file is there. The build names the missing ones without
# embedding them (a warning; an error with --strict), the dump keeps the names (a note), and a build
# of the dump stores them again.
cat >"$work/names.json" <<'JSON'
{
  "scenes": [{"sceneGraph": {"root": {"children": [
    {"type": "vdyt", "name": "d", "behaviours": [
      {"kind": "animateTextures", "textures": ["frames/one.png", "frames/two.png"]},
      {"kind": "onClick", "action": [{"kind": "setTexture", "currentNode": true, "texture": "skins/other.png"}]}]},
    {"type": "vbll", "materials": [{"layer0": {"texture": "none.png"}}]}
  ]}}}]
}
JSON
"$bin/vlkd-build" "$work/names.json" "$work/names.vlkd" 2>"$work/names.err" || fail "building with missing textures: $(cat "$work/names.err")"
grep -qF 'warning: $.scenes[0].sceneGraph.root.children[0].behaviours[0]: cannot read texture '"$work"'/frames/one.png' "$work/names.err" ||
  fail "no warning of the missing frame: $(cat "$work/names.err")"
if "$bin/vlkd-build" --strict "$work/names.json" "$work/strict.vlkd" 2>/dev/null; then fail "--strict took missing textures"; fi
"$bin/vlkd-dump" --extract "$work/n1" -o "$work/n1/doc.json" "$work/names.vlkd" 2>"$work/dump.err" || fail "dumping the missing textures"
grep -qF 'note: the texture skins/other.png is neither embedded nor beside the document' "$work/dump.err" ||
  fail "no note of the missing texture: $(cat "$work/dump.err")"
names() { jq -c '[.. | objects | (.textures? // empty), (.texture? // empty)] | flatten | map(select(. != "")) | unique' "$1"; }
[ "$(names "$work/n1/doc.json")" = '["frames/one.png","frames/two.png","none.png","skins/other.png"]' ] ||
  fail "texture names as dumped: $(names "$work/n1/doc.json")"
"$bin/vlkd-build" "$work/n1/doc.json" "$work/names2.vlkd" 2>/dev/null || fail "building the dump of the missing textures"
cmp "$work/names.vlkd" "$work/names2.vlkd" || fail "the texture names changed on the way"

# Floats come back with the same bits: the smallest denormal, the largest denormal and the smallest
# normal, 0.1, -0.0, 1e-30, the largest float, a signalling NaN and a negative NaN with their payloads.
cat >"$work/floats.json" <<'JSON'
{
  "scenes": [{"sceneGraph": {"root": {"children": [
    {"type": "vlgh", "name": "a", "position": [1e-45, 1.1754942e-38, 1.1754944e-38],
     "rotation": [0.1, -0.0, 1e-30], "scale": [3.4028235e38, "nan(0x7fa00001)", "nan(0xffc00000)"]},
    {"type": "vlgh", "name": "b", "position": ["nan", "inf", "-inf"], "rotation": [-1e-45, 16777217, 0.3]}
  ]}}}]
}
JSON
"$bin/vlkd-build" "$work/floats.json" "$work/floats.vlkd" || fail "building the awkward floats"
"$bin/vlkd-dump" --extract "$work/f1" -o "$work/f1/doc.json" "$work/floats.vlkd" || fail "dumping the awkward floats"
"$bin/vlkd-build" "$work/f1/doc.json" "$work/floats2.vlkd" || fail "building the dump of the awkward floats"
cmp "$work/floats.vlkd" "$work/floats2.vlkd" || fail "the awkward floats changed on the way"
a='.scenes[0].sceneGraph.root.children[0]'
[ "$(jq -c "[$a.position, $a.rotation, $a.scale]" "$work/f1/doc.json")" = \
  '[[1e-45,1.1754942e-38,1.1754944e-38],[0.1,-0,1e-30],[3.4028235e+38,"nan(0x7fa00001)","nan(0xffc00000)"]]' ] ||
  fail "awkward floats as dumped: $(jq -c "[$a.position, $a.rotation, $a.scale]" "$work/f1/doc.json")"
[ "$(jq -c '.scenes[0].sceneGraph.root.children[1].position' "$work/f1/doc.json")" = '["nan","inf","-inf"]' ] ||
  fail "the usual NaN and the infinities"
# A NaN's text names the bits of a NaN, nothing else.
for bad in '"nan(0x7f800000)"' '"nan(0x3f800000)"' '"nan(0x7fc0000)"' '"nan(7fc00000)"'; do
  sed "s/\"nan(0x7fa00001)\"/$bad/" "$work/floats.json" >"$work/bad-nan.json"
  if "$bin/vlkd-build" "$work/bad-nan.json" "$work/bad-nan.vlkd" 2>"$work/err"; then fail "$bad was taken"; fi
  grep -q 'children\[0\].scale' "$work/err" || fail "$bad: $(cat "$work/err")"
done

# The dump shows what the description said, and the imported meshes and textures.
doc=$work/one/doc.json
[ "$(jq -r '.settings.title' "$doc")" = "Tool test" ] || fail "title"
[ "$(jq -r '.scenes[0].header.background' "$doc")" = "#FF1E6E78" ] || fail "background"
[ "$(jq -r '.script.text' "$doc")" = 'print("hello")' ] || fail "script"
crate='.scenes[0].sceneGraph.root.children[0]'
[ "$(jq -r "$crate.type" "$doc")" = "vmsh" ] || fail "type code"
[ "$(jq -c "$crate.payload.mesh.mesh.buffers | map([.vertices, .indices])" "$doc")" = "[[24,36]]" ] || fail "mesh counts"
[ "$(jq -r "$crate.payload.mesh.mesh.buffers[0].material.layer0.texture" "$doc")" = "red.png" ] || fail "texture from the .mtl"
[ "$(jq -c "$crate.behaviours" "$doc")" = '[{"kind":"rotation","rotation":[0,0.5,0]}]' ] || fail "behaviours: $(jq -c "$crate.behaviours" "$doc")"
blue='.scenes[0].sceneGraph.root.children[1]'
[ "$(jq -r "$blue.payload.mesh.mesh.buffers[0].material.layer0.texture" "$doc")" = "blue.png" ] || fail "texture given in the description"
[ "$(jq -r "$blue.children[0].type" "$doc")" = "vlgh" ] || fail "child node"
[ "$(jq -c '.embeddedFiles | map([.kind, .name, .size])' "$doc")" = '[["sound","sounds/click.wav",124],["image","red.png",284],["image","blue.png",276]]' ] ||
  fail "embedded files: $(jq -c .embeddedFiles "$doc")"
cmp "$work/one/red.png" "$data/red.png" || fail "extracted image"
cmp "$work/one/sounds/click.wav" "$data/click.wav" || fail "extracted sound"

# Without --extract the meshes are summaries and no file is named.
"$bin/vlkd-dump" "$work/first.vlkd" >"$work/plain.json"
[ "$(jq '[.. | objects | select(has("file"))] | length' "$work/plain.json")" = "0" ] || fail "files named without --extract"
[ "$(jq -r "$crate.payload.mesh.mesh.buffers[0].vertexType" "$work/plain.json")" = "standard" ] || fail "summary"
# The example in the documentation is this fixture, files and all.
awk '/^## Example/ {on = 1} on && /^```json$/ {take = 1; next} take && /^```$/ {exit} take' \
  "$OSTRILO_SOURCE_DIR/docs/scene-description.md" >"$work/example.json"
diff <(jq -S . "$work/example.json") <(jq -S . "$data/scene.json") >/dev/null || fail "the documented example is not tests/tools/data/scene.json"
ok
finish_test
