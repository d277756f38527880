#!/usr/bin/env bash
# A published presentation stands on its own: neither the launcher of a packed one nor the player asks
# for a library that a desktop may lack (the engine, ODE and the script runtime are linked in; the
# sound stack is opened at run time), and a copy in an empty folder plays with an environment that
# hides the build tree, drawing its textured crate, packed or not. A damaged pack stops the launcher
# with a message.
# drivers: burning opengl
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
begin_test

cp "$here/../tools/data/cube.obj" "$here/../tools/data/cube.mtl" "$work/"
convert -size 8x8 xc:'#ff0000' "$work/red.png"
cat >"$work/crate.json" <<'JSON'
{
  "settings": {"title": "Crate"},
  "scenes": [
    {"kind": 0, "header": {"name": "Yard", "background": "#FF1E6E78"},
     "defaultCamera": {"position": [0, 1, -12], "target": [0, 1, 0]},
     "sceneGraph": {"root": {"payload": {"red": 1, "green": 1, "blue": 1, "alpha": 1}, "children": [
       {"type": "vmsh", "id": 1, "name": "crate", "position": [0, 1, 0], "scale": [4, 4, 4],
        "payload": {"mesh": {"mesh": {"file": "cube.obj",
          "buffers": [{"material": {"lighting": false, "layer0": {"texture": "red.png"}}}]}}}}
     ]}}}
  ]
}
JSON
"$bin/vlkd-build" "$work/crate.json" "$work/crate.vlkd" >/dev/null || fail "the document does not build"
"$bin/vlkd-publish" --pack --driver "$test_driver" --width 320 --height 240 "$work/crate.vlkd" "$work/crate" || fail "publishing"
"$bin/vlkd-publish" --no-pack --driver "$test_driver" --width 320 --height 240 "$work/crate.vlkd" "$work/plain" ||
  fail "publishing unpacked"
[ "$(stat -c %s "$work/crate")" -lt "$(stat -c %s "$work/plain")" ] || fail "the packed program is not smaller"

# What the program asks the dynamic linker for: only what every desktop has. A sanitizer build adds
# its runtime.
allowed='^(linux-vdso|ld-linux-x86-64|libc|libm|libdl|librt|libpthread|libstdc\+\+|libgcc_s|libGL|libGLX|libGLdispatch|libX11|libX11-xcb|libXext|libXxf86vm|libXrandr|libXrender|libXi|libXcursor|libXfixes|libxcb|libXau|libXdmcp|libz|libpng16|libjpeg|libbz2|libfreetype|libfontconfig)\.so'
if [ "${OSTRILO_SANITIZED:-OFF}" = ON ]; then
  allowed="${allowed%)*}|libasan|libubsan)\\.so"
fi
for program in "$work/crate" "$work/plain"; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ -n "$needed" ] || fail "readelf finds no needed library in $program"
  for library in $needed; do
    [[ "$library" =~ $allowed ]] || fail "$program needs $library, which a desktop may not have"
  done
  if ldd "$program" | grep -q "not found"; then
    fail "unresolved libraries: $(ldd "$program" | grep "not found")"
  fi
  for library in libIrrlicht libode libccd libopenal libsndfile libassimp; do
    if ldd "$program" | grep -q "$library"; then fail "$library is loaded with $program"; fi
  done
done
ok

# A copy in an empty folder, run there with only DISPLAY, HOME and PATH (and a sanitizer's settings).
start_xvfb
away=$(mktemp -d)
chain_exit_trap "rm -rf '$away'"
mkdir "$away/home"
keep=()
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
  if [ -n "${!name:-}" ]; then keep+=("$name=${!name}"); fi
done
# Plays published file $1 from a folder of its own; sets RC and leaves stderr in $away/stderr.
play_away() {
  local name
  name=$(basename "$1")
  mkdir "$away/$name"
  cp "$1" "$away/$name/"
  set +e
  (cd "$away/$name" && env -i DISPLAY="$DISPLAY" HOME="$away/home" PATH=/usr/bin:/bin "${keep[@]}" \
    timeout 120 "./$name" -frames:3 -capture-last:frame.png 2>"$away/stderr")
  RC=$?
  set -e
}
for program in "$work/crate" "$work/plain"; do
  play_away "$program"
  frame="$away/$(basename "$program")/frame.png"
  [ "$RC" = 0 ] || fail "$(basename "$program"): exit code $RC: $(cat "$away/stderr")"
  [ -f "$frame" ] || fail "$(basename "$program"): no frame written"
  IFS=, read -r r g b <<<"$(png_pixel "$frame" 160 120)"
  [ "$r" -ge 250 ] && [ "$g" -le 5 ] && [ "$b" -le 5 ] ||
    fail "$(basename "$program"): the crate's middle is $(png_pixel "$frame" 160 120), not its red texture"
  pixel_is "$frame" 2 2 30,110,120 >/dev/null ||
    fail "$(basename "$program"): the corner is $(png_pixel "$frame" 2 2), not the background"
done
ok

# A pack cut short, and a pack record claiming more than the file holds: a message, exit code 1.
size=$(stat -c %s "$work/crate")
document=$(stat -c %s "$work/crate.vlkd")
record=$((size - 48 - document - 16))
launcher=$(stat -c %s "$bin/ostrilo-launcher")
cp "$work/crate" "$work/cut"
# Zeroes over the middle of the compressed player.
dd if=/dev/zero of="$work/cut" bs=1 seek=$((launcher + (record - launcher) / 2)) count=4096 conv=notrunc status=none
cp "$work/crate" "$work/liar"
printf '\xff\xff\xff\xff\xff\xff\xff\x7f' | dd of="$work/liar" bs=1 seek=$((record + 8)) conv=notrunc status=none
for program in "$work/cut" "$work/liar"; do
  play_away "$program"
  [ "$RC" = 1 ] || fail "$(basename "$program"): exit code $RC"
  grep -q "^ostrilo-player: cannot start: " "$away/stderr" || fail "$(basename "$program"): $(cat "$away/stderr")"
done
ok
finish_test
