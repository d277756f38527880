#!/usr/bin/env bash
# Plays a document with a stored camera, a light, a sky box and two static meshes on each
# driver in capture mode, and checks the frame: the lit quad takes the light's red, the unlit quad
# keeps its own green, and the sky box (blue) covers the rest of the view.
# drivers: burning opengl
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
begin_test

"$bin/render-nodes-fixture" "$work/nodes.vlkd"
"$bin/vlkd-publish" --driver "$test_driver" --width 320 --height 240 "$work/nodes.vlkd" "$work/presentation"

start_xvfb
capture "$work/presentation" -frames:3 -capture-last:"$work/frame.png" || fail "exit code $?"

# Screen points of the lit quad, the unlit quad and the sky (above both quads).
lit=$(png_pixel "$work/frame.png" 111 120)
unlit=$(png_pixel "$work/frame.png" 209 120)
sky=$(png_pixel "$work/frame.png" 160 20)
seen="lit=$lit unlit=$unlit sky=$sky"
IFS=, read -r r g b <<<"$lit"
[ "$r" -ge 150 ] && [ "$g" -le 60 ] && [ "$b" -le 60 ] || fail "$seen"
IFS=, read -r r g b <<<"$unlit"
[ "$r" -le 40 ] && [ "$g" -ge 200 ] && [ "$b" -le 40 ] || fail "$seen"
IFS=, read -r r g b <<<"$sky"
[ "$r" -le 40 ] && [ "$g" -le 40 ] && [ "$b" -ge 200 ] || fail "$seen"
ok
finish_test
