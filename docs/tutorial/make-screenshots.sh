#!/usr/bin/env bash
# Makes the tutorial's screenshots with the player's capture mode: make-screenshots.sh BIN_DIR [OUT_DIR]
# builds each step of the tutorial with BIN_DIR's tools, plays it on its default driver (OpenGL, here
# Mesa's) in a virtual X display, and writes step1.png, step2-hall.png and step2-garden.png into OUT_DIR (this
# folder by default), reduced to 64 colours to stay small. Needs Xvfb and ImageMagick.
set -euo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "${2:-$here}" && cd "${2:-$here}" && pwd)
source "$here/../../tests/integration/xvfb_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ALSOFT_DRIVERS=null

cp "$here"/step*.json "$here"/crate.* "$work/"
cd "$work"
"$bin/vlkd-build" step1.json step1.vlkd
"$bin/vlkd-build" step2.json step2.vlkd

start_xvfb
shot() { # document, name, frames, [events file]
  "$bin/ostrilo-player" "$1" -frames:"$3" -capture-last:"$work/$2.png" ${4:+-events:"$4"}
  convert "$work/$2.png" -colors 64 -strip "PNG8:$out/$2.png"
}
shot step1.vlkd step1 1
# Almost a second into the hall the crate has turned by about 50 degrees.
shot step2.vlkd step2-hall 25
# N pressed in the fifth frame: the garden.
printf '%s\n' "4 key down N" "5 key up N" >"$work/garden.events"
shot step2.vlkd step2-garden 10 "$work/garden.events"
echo "screenshots written to $out"
