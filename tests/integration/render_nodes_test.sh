#!/usr/bin/env bash
# Plays a document with a stored camera, a light, a sky box and two static meshes in a real window
# with the software renderer, and checks what the window shows: the lit quad takes the light's red,
# the unlit quad keeps its own green, and the sky box (blue) covers the rest of the view.
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"; stop_xvfb' EXIT

"$bin/render-nodes-fixture" "$work/nodes.vlkd"
"$bin/vlkd-publish" --driver 2 --width 320 --height 240 "$work/nodes.vlkd" "$work/presentation"

start_xvfb
"$work/presentation" &
pid=$!
window=$(wait_for_window "Nodes fixture")
xdotool windowfocus "$window"

# Screen points of the lit quad, the unlit quad and the sky (above both quads).
matches() {
  local lit unlit sky
  lit=$(pixel_of "$window" 111 120)
  unlit=$(pixel_of "$window" 209 120)
  sky=$(pixel_of "$window" 160 20)
  seen="lit=$lit unlit=$unlit sky=$sky"
  IFS=, read -r r g b <<<"$lit"
  [ "$r" -ge 150 ] && [ "$g" -le 60 ] && [ "$b" -le 60 ] || return 1
  IFS=, read -r r g b <<<"$unlit"
  [ "$r" -le 40 ] && [ "$g" -ge 200 ] && [ "$b" -le 40 ] || return 1
  IFS=, read -r r g b <<<"$sky"
  [ "$r" -le 40 ] && [ "$g" -le 40 ] && [ "$b" -ge 200 ] || return 1
}
seen=""
ok=0
for _ in $(seq 1 50); do
  if matches; then
    ok=1
    break
  fi
  sleep 0.1
done
[ "$ok" = 1 ] || { echo "unexpected pixels: $seen"; exit 1; }

xdotool key Escape 2>/dev/null || true
wait_for_exit "$pid" 20
[ "$EXIT_CODE" = "0" ] || { echo "exit code after Escape: $EXIT_CODE"; exit 1; }
echo "1 passed, 0 failed"
