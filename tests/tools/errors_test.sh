#!/usr/bin/env bash
# Bad input to vlkd-build and vlkd-dump: each case must end with a non-zero exit code (never a crash)
# and a message on stderr that names the file and, for a bad field, its JSON path.
set -uo pipefail
bin=$1
data=$OSTRILO_SOURCE_DIR/tests/tools/data
source "$(dirname "$0")/../test_lib.sh"
begin_test --keep-going

# expect_failure NAME TEXT COMMAND...: COMMAND exits with 1 or 2 and its stderr contains TEXT.
expect_failure() {
  local name=$1 text=$2
  shift 2
  "$@" >"$work/stdout" 2>"$work/stderr"
  local rc=$?
  if [ "$rc" -ne 1 ] && [ "$rc" -ne 2 ]; then
    echo "FAIL $name: exit code $rc"; cat "$work/stderr"; failed=$((failed + 1)); return
  fi
  if ! grep -qF -- "$text" "$work/stderr"; then
    echo "FAIL $name: stderr lacks '$text':"; cat "$work/stderr"; failed=$((failed + 1)); return
  fi
  ok
}

# description NAME JSON: writes a description beside copies of the fixture's files.
description() {
  mkdir -p "$work/desc"
  cp "$data"/*.png "$data"/cube.* "$work/desc/"
  printf '%s\n' "$2" >"$work/desc/$1.json"
  echo "$work/desc/$1.json"
}

node='{"scenes": [{"sceneGraph": {"root": {"children": [NODE]}}}]}'
with_node() { echo "${node/NODE/$1}"; }

build_case() {
  local name=$1 json=$2 text=$3
  local file
  file=$(description "$name" "$json")
  expect_failure "build $name" "vlkd-build: $file: $text" "$bin/vlkd-build" "$file" "$work/out.vlkd"
  [ ! -e "$work/out.vlkd" ] || { echo "FAIL build $name: left an output file"; failed=$((failed + 1)); rm -f "$work/out.vlkd"; }
}

build_case syntax '{"scenes": [}' "not valid JSON: [json.exception.parse_error.101] parse error at line 1, column 13"
build_case number-range '{"scenes": [{"header": {"name": "x"}}],
 "settings": {"title": 1e400}}' "not valid JSON: [json.exception.out_of_range.406] number overflow parsing '1e400' at line 2, column 24"
build_case not-object '[1, 2]' '$: expected an object'
build_case unknown-field '{"scenes": [{}], "titel": "x"}' '$.titel: unknown field'
build_case bad-colour '{"scenes": [{"header": {"background": "red"}}]}' '$.scenes[0].header.background: expected a colour "#AARRGGBB", found "red"'
build_case no-scenes '{"settings": {"title": "x"}}' '$.scenes: a document needs at least one scene'
build_case start-scene '{"startScene": {"index": 2}, "scenes": [{}, {}]}' '$.startScene.index: there is no scene 2 (the document has 2)'
build_case missing-mesh "$(with_node '{"type": "vmsh", "payload": {"mesh": {"mesh": {"file": "nothing.obj"}}}}')" \
  '$.scenes[0].sceneGraph.root.children[0].payload.mesh.mesh.file: cannot read mesh'
build_case not-a-mesh "$(with_node '{"type": "vmsh", "payload": {"mesh": {"mesh": {"file": "red.png"}}}}')" \
  '$.scenes[0].sceneGraph.root.children[0].payload.mesh.mesh.file: cannot import mesh'
build_case buffer-count "$(with_node '{"type": "vmsh", "payload": {"mesh": {"mesh": {"file": "cube.obj", "buffers": [{}, {}]}}}}')" \
  '$.scenes[0].sceneGraph.root.children[0].payload.mesh.mesh.buffers: expected an array of 1 buffers'
build_case vertex-count "$(with_node '{"type": "vmsh", "payload": {"mesh": {"mesh": {"file": "cube.obj", "buffers": [{"vertices": 8}]}}}}')" \
  '$.scenes[0].sceneGraph.root.children[0].payload.mesh.mesh.buffers[0].vertices: the mesh file'"'"'s buffer has 24 vertices'
build_case not-an-image "$(with_node '{"type": "vsky", "materials": [{"layer0": {"texture": "cube.mtl"}}]}')" \
  '$.scenes[0].sceneGraph.root.children[0].materials[0].layer0.texture: cannot load the image'
build_case behaviour-kind "$(with_node '{"type": "vdyt", "behaviours": [{"kind": "spin"}]}')" \
  '$.scenes[0].sceneGraph.root.children[0].behaviours[0].kind: expected "rotation", "flyStraight"'
build_case behaviour-no-kind "$(with_node '{"type": "vdyt", "behaviours": [{"rotation": [1, 0, 0]}]}')" \
  '$.scenes[0].sceneGraph.root.children[0].behaviours[0].kind: a behaviour needs a kind'
build_case behaviour-no-class "$(with_node '{"type": "vdyt", "behaviours": [{"kind": 150}]}')" \
  '$.scenes[0].sceneGraph.root.children[0].behaviours[0].kind: no behaviour of kind 150 exists'
build_case behaviour-field "$(with_node '{"type": "vdyt", "behaviours": [{"kind": "rotation", "rotaton": [1, 0, 0]}]}')" \
  '$.scenes[0].sceneGraph.root.children[0].behaviours[0].rotaton: unknown field'
build_case huge-grid "$(with_node '{"type": "vmsh", "payload": {"mesh": {"mesh": {"file": "cube.obj"}}}, "metadata": {"entries": [{"entryType": 0, "gridWidth": 2000000000, "gridHeight": 2000000000, "cells": "AAAA"}]}}')" \
  '$.scenes[0].sceneGraph.root.children[0].metadata.entries[0].cells: expected 4000000000000000000 bytes, found 3'
build_case embedded-kind '{"scenes": [{}], "embeddedFiles": [{"kind": "picture", "file": "red.png"}]}' '$.embeddedFiles[0].kind: expected'
build_case embedded-field '{"scenes": [{}], "embeddedFiles": [{"kind": "image", "file": "red.png", "nme": "x"}]}' '$.embeddedFiles[0].nme: unknown field'
build_case embedded-no-kind '{"scenes": [{}], "embeddedFiles": [{"file": "red.png"}]}' '$.embeddedFiles[0].kind: expected "image", "sound", "animatedMesh"'
build_case embedded-no-file '{"scenes": [{}], "embeddedFiles": [{"kind": "image", "name": "red.png"}]}' '$.embeddedFiles[0].file: expected the name of the file'
build_case image-ranges '{"scenes": [{}], "embeddedFiles": [{"kind": "image", "file": "red.png", "ranges": []}]}' '$.embeddedFiles[0].ranges: unknown field'

# What reads fine field by field but would be lost or dangle in the document.
n='$.scenes[0].sceneGraph.root.children'
build_case unknown-type "$(with_node '{"type": "vcmr", "children": [{"type": "vdyt"}]}')" "$n[0].type: no node of type \"vcmr\" exists"
build_case unknown-type-behaviours "$(with_node '{"type": "vcmr", "behaviours": [{"kind": "timer", "intervalMs": 100}]}')" \
  "$n[0].type: no node of type \"vcmr\" exists"
build_case no-type "$(with_node '{"name": "x"}')" "$n[0].type: a node needs a type"
build_case nested-no-type "$(with_node '{"type": "vdyt", "children": [{"type": "vdyt"}, {"name": "x"}]}')" \
  "$n[0].children[1].type: a node needs a type"
build_case float-range "$(with_node '{"type": "vdyt", "position": [1e39, 0, 0]}')" \
  "$n[0].position: 1e+39 is beyond the range of a 32-bit float"
build_case duplicate-id "$(with_node '{"type": "vdyt", "id": 5}, {"type": "vdyt", "children": [{"type": "vdyt", "id": 5}]}')" \
  "$n[1].children[0].id: id 5 is already used in this scene by $n[0]"
build_case animated-mesh-not-embedded "$(with_node '{"type": "vanm", "payload": {"mesh": "nosuch.b3d"}}')" \
  "$n[0].payload.mesh: no animated mesh \"nosuch.b3d\" is embedded"
build_case hotspot-scene '{"scenes": [{"header": {"name": "Hall"}, "sceneGraph": {"root": {"children": [{"type": "hspt", "payload": {"info": {"gotoScene": {"scene": "Garden"}}}}]}}}]}' \
  "$n[0].payload.info.gotoScene.scene: there is no scene named \"Garden\" (the scenes: \"Hall\")"
build_case sky-box-faces "$(with_node '{"type": "vsky", "materials": [{}, {}, {}]}')" \
  "$n[0].materials: a sky box has 6 faces: expected 6 materials, found 3"
build_case billboard-materials "$(with_node '{"type": "vbll", "materials": [{}, {}]}')" \
  "$n[0].materials[1]: this node has 1 material: this one has nothing to go to"
build_case embedded-twice '{"scenes": [{}], "embeddedFiles": [{"kind": "image", "file": "red.png"}, {"kind": "image", "file": "blue.png", "name": "red.png"}]}' \
  '$.embeddedFiles[1].name: "red.png" is embedded twice (first at $.embeddedFiles[0])'
build_case scene-kind '{"scenes": [{"kind": 2}]}' '$.scenes[0].kind: no scene of kind 2 exists (0 is a 3D scene, 1 a panorama)'

# A loss the build can go on from is a warning; --strict makes it an error and writes nothing.
cameras=$(description cameras "$(with_node '{"type": "vcam", "payload": {"active": true}}, {"type": "vcam", "payload": {"active": true}}')")
if "$bin/vlkd-build" "$cameras" "$work/out.vlkd" 2>"$work/stderr" && [ -s "$work/out.vlkd" ] &&
  grep -qF "warning: $n[1].payload.active: a second active camera in this scene: the player starts with the first, $n[0]" "$work/stderr"; then
  ok
else
  echo "FAIL two active cameras: no warning or no document"; cat "$work/stderr"; failed=$((failed + 1))
fi
rm -f "$work/out.vlkd"
expect_failure "strict cameras" "--strict makes warnings errors" "$bin/vlkd-build" --strict "$cameras" "$work/out.vlkd"
[ ! -e "$work/out.vlkd" ] || { echo "FAIL strict: left an output file"; failed=$((failed + 1)); rm -f "$work/out.vlkd"; }
build_case range-name '{"scenes": [{}], "embeddedFiles": [{"kind": "animatedMesh", "file": "cube.obj", "ranges": [{"begin": 1}]}]}' \
  '$.embeddedFiles[0].ranges[0].name: a range needs a name'
build_case range-field '{"scenes": [{}], "embeddedFiles": [{"kind": "animatedMesh", "file": "cube.obj", "ranges": [{"name": "a", "bgin": 1}]}]}' \
  '$.embeddedFiles[0].ranges[0].bgin: unknown field'
build_case range-speed '{"scenes": [{}], "embeddedFiles": [{"kind": "animatedMesh", "file": "cube.obj", "animationSpeed": "fast"}]}' \
  '$.embeddedFiles[0].animationSpeed: expected a number'
build_case embedded-missing '{"scenes": [{}], "embeddedFiles": [{"kind": "sound", "file": "bell.ogg"}]}' '$.embeddedFiles[0].file: cannot read'
build_case embedded-skinned '{"scenes": [{}], "embeddedFiles": [{"kind": "animatedMesh", "file": "cube.obj"}]}' \
  '$.embeddedFiles[0].file: cannot import animated mesh'
build_case script-syntax '{"scenes": [{}], "script": {"text": "local a = 1;\nlocal b = ;"}}' \
  '$.script.text: the script does not compile: script line 2 column '
build_case script-not-object '{"scenes": [{}], "script": "print(1);"}' '$.script: expected an object with "text" or "file"'
build_case script-both '{"scenes": [{}], "script": {"text": "", "file": "main.nut"}}' '$.script: give the script as "text" or as "file", not both'
build_case script-missing-file '{"scenes": [{}], "script": {"file": "none.nut"}}' '$.script.file: cannot read none.nut'
build_case script-field '{"scenes": [{}], "script": {"txt": "x"}}' '$.script.txt: unknown field'
printf 'function f()\n{\n  return 1 +;\n}\n' >"$work/desc/broken.nut"
build_case script-file-syntax '{"scenes": [{}], "script": {"file": "broken.nut"}}' \
  '$.script.file: the script does not compile: broken.nut line 3 column '
printf 'a\0b' >"$work/desc/zero.nut"
build_case script-file-zero '{"scenes": [{}], "script": {"file": "zero.nut"}}' '$.script.file: zero.nut contains a zero byte'
printf 'zqbRegisterOnFrameEvent("frame");\nfunction frame() {}\n' >"$work/desc/main.nut"
scripted=$(description scripted '{"scenes": [{}], "script": {"file": "main.nut"}}')
if "$bin/vlkd-build" "$scripted" "$work/scripted.vlkd" && "$bin/vlkd-dump" "$work/scripted.vlkd" >"$work/scripted.json" &&
  grep -qF 'zqbRegisterOnFrameEvent(\"frame\");\nfunction frame() {}\n' "$work/scripted.json"; then
  ok
else
  echo "FAIL build script file: the script text is not in the document"; failed=$((failed + 1))
fi

expect_failure "build missing description" "vlkd-build: $work/none.json: cannot read" "$bin/vlkd-build" "$work/none.json" "$work/out.vlkd"
good=$(description good '{"scenes": [{}]}')
expect_failure "build unwritable output" "cannot write $work/no/such/folder.vlkd" "$bin/vlkd-build" "$good" "$work/no/such/folder.vlkd"
expect_failure "build bad timeout" "--import-timeout needs a number of seconds" "$bin/vlkd-build" --import-timeout soon "$good" "$work/out.vlkd"
expect_failure "build unknown option" "unknown option --fast" "$bin/vlkd-build" --fast "$good" "$work/out.vlkd"
expect_failure "build one file" "usage: vlkd-build" "$bin/vlkd-build" "$good"

# Documents that are not documents, or are cut short anywhere.
"$bin/vlkd-build" "$data/scene.json" "$work/good.vlkd" || { echo "FAIL: the fixture does not build"; failed=$((failed + 1)); }
printf 'hello' >"$work/text.vlkd"
: >"$work/empty.vlkd"
printf 'vlkd9999\0\0\0\0' >"$work/newer.vlkd"
expect_failure "dump missing" "vlkd-dump: $work/none.vlkd: cannot open the file" "$bin/vlkd-dump" "$work/none.vlkd"
expect_failure "dump folder" "vlkd-dump: $work: cannot open the file" "$bin/vlkd-dump" "$work"
expect_failure "dump text" "vlkd-dump: $work/text.vlkd: not a presentation document" "$bin/vlkd-dump" "$work/text.vlkd"
expect_failure "dump empty" "vlkd-dump: $work/empty.vlkd: not a presentation document" "$bin/vlkd-dump" "$work/empty.vlkd"
expect_failure "dump newer" "vlkd-dump: $work/newer.vlkd: the document was written for a newer player" "$bin/vlkd-dump" "$work/newer.vlkd"
expect_failure "dump unwritable extraction" "cannot write" "$bin/vlkd-dump" --extract /proc/none "$work/good.vlkd"
expect_failure "dump unknown option" "unknown option --all" "$bin/vlkd-dump" --all "$work/good.vlkd"
# A dump that fails on the way (a file stands where the folder of the extracted meshes goes) leaves
# the description it was to replace as it was, with nothing beside it; a whole dump writes the same
# text into a file as to the standard output.
mkdir -p "$work/blocked/out" && : >"$work/blocked/meshes"
printf 'old\n' >"$work/blocked/out/kept.json"
expect_failure "dump failing on the way" "cannot write" "$bin/vlkd-dump" --extract "$work/blocked" -o "$work/blocked/out/kept.json" "$work/good.vlkd"
if [ "$(cat "$work/blocked/out/kept.json")" != old ] || [ "$(ls -A "$work/blocked/out")" != kept.json ]; then
  echo "FAIL dump failing on the way: the folder holds $(ls -A "$work/blocked/out"), kept.json: $(head -c 40 "$work/blocked/out/kept.json")"
  failed=$((failed + 1))
fi
if "$bin/vlkd-dump" -o "$work/to-file.json" "$work/good.vlkd" && "$bin/vlkd-dump" "$work/good.vlkd" >"$work/to-stdout.json" &&
  [ -s "$work/to-file.json" ] && cmp -s "$work/to-file.json" "$work/to-stdout.json"; then
  ok
else
  echo "FAIL dump into a file: not the text written to the standard output"; failed=$((failed + 1))
fi

size=$(stat -c %s "$work/good.vlkd")
crashes=0
for cut in $(seq 0 37 "$size"); do
  head -c "$cut" "$work/good.vlkd" >"$work/cut.vlkd"
  "$bin/vlkd-dump" "$work/cut.vlkd" >/dev/null 2>&1
  rc=$?
  if [ "$rc" -gt 1 ]; then
    echo "FAIL dump of the first $cut bytes: exit code $rc"; crashes=$((crashes + 1))
  fi
done
[ "$crashes" -eq 0 ] && ok || failed=$((failed + 1))

# expect_exit CODE NAME COMMAND...: COMMAND ends with exactly CODE (1 bad input, 2 bad command line).
expect_exit() {
  local code=$1 name=$2
  shift 2
  "$@" >"$work/stdout" 2>"$work/stderr"
  local rc=$?
  if [ "$rc" -ne "$code" ]; then
    echo "FAIL $name: exit code $rc, expected $code"; cat "$work/stderr"; failed=$((failed + 1)); return
  fi
  ok
}

# Every tool tells a bad call from a bad file the same way, and answers --help and --version.
printf 'not an image' >"$work/text.png"
for tool in vlkd-build vlkd-dump vlkd-publish vlkd-skybox; do
  expect_exit 2 "$tool unknown option" "$bin/$tool" --frobnicate "$work/a" "$work/b"
  expect_exit 2 "$tool no files" "$bin/$tool"
  expect_exit 2 "$tool three files" "$bin/$tool" "$work/a" "$work/b" "$work/c"
  expect_exit 0 "$tool --help" "$bin/$tool" --help
  grep -q "^usage: $tool" "$work/stdout" || { echo "FAIL $tool --help: no usage"; failed=$((failed + 1)); }
  expect_exit 0 "$tool --version" "$bin/$tool" --version
  grep -q "^$tool [0-9]" "$work/stdout" || { echo "FAIL $tool --version: $(cat "$work/stdout")"; failed=$((failed + 1)); }
done
expect_exit 2 "vlkd-publish width" "$bin/vlkd-publish" --width wide "$work/good.vlkd" "$work/out"
expect_exit 2 "vlkd-publish driver" "$bin/vlkd-publish" --driver 9 "$work/good.vlkd" "$work/out"
expect_exit 2 "vlkd-publish player without a name" "$bin/vlkd-publish" "$work/good.vlkd" "$work/out" --player
expect_exit 2 "vlkd-dump -o without a name" "$bin/vlkd-dump" "$work/good.vlkd" -o
expect_exit 2 "vlkd-skybox size" "$bin/vlkd-skybox" --size 0 "$data/red.png" "$work"
expect_exit 1 "vlkd-build missing description" "$bin/vlkd-build" "$work/none.json" "$work/out.vlkd"
expect_exit 1 "vlkd-dump not a document" "$bin/vlkd-dump" "$work/text.vlkd"
expect_exit 1 "vlkd-publish not a document" "$bin/vlkd-publish" --player "$work/good.vlkd" "$work/text.vlkd" "$work/out"
expect_exit 1 "vlkd-publish missing player" "$bin/vlkd-publish" --player "$work/none" "$work/good.vlkd" "$work/out"
expect_exit 1 "vlkd-skybox not an image" "$bin/vlkd-skybox" "$work/text.png" "$work"

# "--option=value" is "--option value".
expect_exit 0 "vlkd-publish --width=" "$bin/vlkd-publish" --width=320 --height=240 --driver=2 "$work/good.vlkd" "$work/eq-published"
expect_exit 2 "vlkd-publish --width= out of range" "$bin/vlkd-publish" --width=0 "$work/good.vlkd" "$work/eq-published"
expect_exit 0 "vlkd-dump --extract=" "$bin/vlkd-dump" --extract="$work/eq-extract" "$work/good.vlkd"
[ -d "$work/eq-extract" ] || { echo "FAIL vlkd-dump --extract=: nothing extracted"; failed=$((failed + 1)); }
expect_exit 2 "vlkd-build --import-timeout=" "$bin/vlkd-build" --import-timeout=never "$work/a.json" "$work/b.vlkd"
expect_exit 2 "vlkd-skybox --size=" "$bin/vlkd-skybox" --size=0 "$data/red.png" "$work"
expect_exit 2 "a flag takes no value" "$bin/vlkd-build" --strict=yes "$work/a.json" "$work/b.vlkd"

finish_test
