#!/usr/bin/env bash
# The physics host program on the cellar level: boxes and balls dropped over the level all come to
# rest on it, and the frame drawn from the start camera shows them. Bad command lines and documents
# are refused with their exit codes; a level of no triangles drops nothing, an open flat floor (a level
# whose box has no height) takes every body.
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
assets=${OSTRILO_ASSETS:-/var/cache/ostrilo-assets}
cellar=$assets/usr/share/assimp/models/IRRMesh/cellar.irrmesh
[ -f "$cellar" ] || { echo "no cellar level in $assets: skipped"; exit 77; }
begin_test
cd "$work"

scene() { # collision flag of the level
  cat <<EOF
{"settings": {"title": "Drop"},
 "scenes": [{"header": {"name": "Cellar"}, "sceneGraph": {"root": {"children": [
   {"type": "vmsh", "id": 1, "name": "cellar",
    "payload": {"collision": $1, "mesh": {"mesh": {"file": "$cellar"}}}},
   {"type": "vcam", "id": 2, "name": "view", "position": [60, 0, 5],
    "payload": {"target": [-20, -30, 75], "farValue": 3000, "active": true}}]}}}]}
EOF
}
scene true >cellar.json
scene false >nolevel.json
"$bin/vlkd-build" cellar.json cellar.vlkd || fail "vlkd-build cellar.json"
"$bin/vlkd-build" nolevel.json nolevel.vlkd || fail "vlkd-build nolevel.json"

expect_exit() { # wanted code, arguments...
  local wanted=$1 code=0
  shift
  "$bin/physics-drop" "$@" >out.txt 2>err.txt || code=$?
  [ "$code" = "$wanted" ] || fail "physics-drop $*: exit $code, not $wanted ($(cat err.txt))"
}
expect_exit 2 cellar.vlkd
expect_exit 2 cellar.vlkd out.png --bodies -3
expect_exit 2 cellar.vlkd out.png --bodies 2.5
expect_exit 2 cellar.vlkd out.png --seconds nan
expect_exit 2 cellar.vlkd out.png --seconds
expect_exit 2 cellar.vlkd out.png --frobnicate
expect_exit 0 --help
grep -q "usage: physics-drop" out.txt || fail "--help prints no usage"
ok

start_xvfb
printf 'not a document' >junk.vlkd
expect_exit 1 junk.vlkd out.png
grep -q "junk.vlkd" err.txt || fail "the error names no file: $(cat err.txt)"
expect_exit 1 missing.vlkd out.png
ok

expect_exit 0 nolevel.vlkd empty.png --bodies 10 --seconds 1
grep -q "level: 0 triangles" out.txt || fail "no level: $(cat out.txt)"
grep -q "^0 of 0 bodies came to rest" out.txt || fail "no level: $(cat out.txt)"
ok

# "-": the image on the standard output, the report beside the errors; "--option=value" works too.
expect_exit 0 nolevel.vlkd - --bodies=10 --seconds=1
cmp -s out.txt empty.png || fail "the image on the standard output differs from the file's"
grep -q "^0 of 0 bodies came to rest" err.txt || fail "no report on stderr: $(cat err.txt)"
ok

expect_exit 0 cellar.vlkd drop.png --bodies 60 --seconds 5
cat out.txt
read -r rest _ dropped _ < <(grep "came to rest" out.txt)
[ "$dropped" -ge 50 ] || fail "only $dropped bodies dropped"
[ "$rest" = "$dropped" ] || fail "$rest of $dropped bodies at rest"
# Orange boxes and blue balls in the frame.
orange=$(convert drop.png -fx '(r>0.8 && g>0.45 && g<0.7 && b<0.3) ? 1 : 0' -format '%[fx:mean*w*h]' info:)
blue=$(convert drop.png -fx '(b>0.8 && r<0.4 && g>0.3 && g<0.6) ? 1 : 0' -format '%[fx:mean*w*h]' info:)
[ "${orange%.*}" -ge 50 ] || fail "$orange orange pixels in the frame"
[ "${blue%.*}" -ge 50 ] || fail "$blue blue pixels in the frame"
ok
# A flat floor under an open sky, the camera above it.
quad "-50 0 -50" "50 0 -50" "50 0 50" "-50 0 50" >floor.obj
cat >floor.json <<'EOF'
{"settings": {"title": "Floor"},
 "scenes": [{"header": {"name": "Floor"}, "sceneGraph": {"root": {"children": [
   {"type": "vmsh", "id": 1, "name": "floor", "payload": {"collision": true, "mesh": {"mesh": {"file": "floor.obj"}}}},
   {"type": "vcam", "id": 2, "name": "view", "position": [0, 60, -90],
    "payload": {"target": [0, 0, 0], "farValue": 3000, "active": true}}]}}}]}
EOF
"$bin/vlkd-build" floor.json floor.vlkd || fail "vlkd-build floor.json"
expect_exit 0 floor.vlkd floor.png
cat out.txt
grep -q "200 of 200 bodies dropped" out.txt || fail "not every body dropped onto the open floor: $(cat out.txt)"
read -r rest _ < <(grep "came to rest" out.txt)
[ "$rest" -ge 190 ] || fail "only $rest of 200 bodies came to rest on the open floor"
ok
finish_test
