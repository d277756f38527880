#!/usr/bin/env bash
# What the player makes of a trailer or a command line it cannot honour as it stands: window sides of
# 0 or less take the default size's, sides above 8192 are cut to 8192 (both said on stderr); a driver
# number outside the engine's list falls back like a driver that fails. -version and --version print
# the version; while the document loads the window's caption says so.
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
begin_test --keep-going
export ALSOFT_DRIVERS=null

for option in -version --version; do
  if "$bin/ostrilo-player" "$option" >"$work/stdout" 2>"$work/stderr"; then
    grep -q "^ostrilo-player [0-9][0-9.]* (documents up to version 0220)$" "$work/stdout" &&
      [ ! -s "$work/stderr" ] && ok || fail "$option prints: $(cat "$work/stdout" "$work/stderr")"
  else
    fail "$option: exit code $?"
  fi
done

cat >"$work/plain.json" <<'JSON'
{"settings": {"title": "Plain"},
 "scenes": [{"kind": 0, "header": {"name": "Only", "background": "#FF1E6E78"}}]}
JSON
"$bin/vlkd-build" "$work/plain.json" "$work/plain.vlkd" >/dev/null || fail "the document does not build"
"$bin/vlkd-publish" --driver 2 --width 160 --height 120 "$work/plain.vlkd" "$work/plain" || fail "publishing"

# le32 N: the four bytes of N as a 32-bit two's complement number, little-endian, as printf escapes.
le32() {
  local n=$(($1 & 0xFFFFFFFF))
  printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((n & 255)) $((n >> 8 & 255)) $((n >> 16 & 255)) $((n >> 24 & 255))
}
# with_trailer FILE OUT WIDTH HEIGHT DRIVER: a copy of published program FILE whose trailer asks for
# that window size and driver byte.
with_trailer() {
  cp "$1" "$2"
  local start=$(($(stat -c %s "$2") - 48))
  # shellcheck disable=SC2059
  printf "$(le32 "$3")$(le32 "$4")" | dd of="$2" bs=1 seek=$((start + 12)) conv=notrunc status=none
  # shellcheck disable=SC2059
  printf "$(printf '\\x%02x' $(($5 & 255)))" | dd of="$2" bs=1 seek=$((start + 25)) conv=notrunc status=none
}

start_xvfb

# width height driver | picture size | what stderr says ("" for nothing)
cases=(
  "160 120 2|160x120|"
  "0 0 2|640x480|a window of 0 x 0 cannot be opened; playing in 640 x 480"
  "-5 -7 2|640x480|a window of -5 x -7 cannot be opened; playing in 640 x 480"
  "0 100 5|640x100|a window of 0 x 100 cannot be opened; playing in 640 x 100"
  "30000 100 2|8192x100|a window of 30000 x 100 cannot be opened; playing in 8192 x 100"
  "100 -2147483648 2|100x480|a window of 100 x -2147483648 cannot be opened; playing in 100 x 480"
  "160 2147483647 1|160x8192|a window of 160 x 2147483647 cannot be opened; playing in 160 x 8192"
  "160 120 9|160x120|"
  "160 120 -1|160x120|"
  "160 120 127|160x120|"
)
n=0
for entry in "${cases[@]}"; do
  IFS='|' read -r trailer size message <<<"$entry"
  read -r width height driver <<<"$trailer"
  # A program of its own for each case: the kernel may still hold the last one's image for a moment
  # after it ended, and a copy over it would fail with "Text file busy".
  n=$((n + 1))
  odd=$work/odd-$n
  with_trailer "$work/plain" "$odd" "$width" "$height" "$driver"
  # Drivers 5 and those outside the list (which fall back to OpenGL) load Mesa, whose modules escape
  # a sanitizer build's leak suppressions.
  leaks=1
  [ "$driver" = 2 ] || [ "$driver" = 1 ] || leaks=0
  if ! ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=$leaks" capture "$odd" -frames:2 \
    -capture-last:"$odd.png" >/dev/null 2>"$work/stderr"; then
    fail "trailer $trailer: exit code $?: $(cat "$work/stderr")"
    continue
  fi
  [ "$(identify -format %wx%h "$odd.png")" = "$size" ] || { fail "trailer $trailer: picture $(identify -format %wx%h "$odd.png")"; continue; }
  pixel_is "$odd.png" 50 50 30,110,120 12 >/dev/null || { fail "trailer $trailer: not the scene's colour"; continue; }
  if [ -z "$message" ]; then
    [ ! -s "$work/stderr" ] || { fail "trailer $trailer: stderr $(cat "$work/stderr")"; continue; }
  else
    grep -qxF "ostrilo-player: $message" "$work/stderr" || { fail "trailer $trailer: stderr $(cat "$work/stderr")"; continue; }
  fi
  ok
done

# The caption while the document loads. Loading waits here for the sound engine, whose output file is
# a FIFO that OpenAL Soft opens (and blocks on) until this test reads it.
mkfifo "$work/sound.fifo"
printf '[general]\ndrivers=wave\n[wave]\nfile=%s\n' "$work/sound.fifo" >"$work/alsoft.conf"
env -u ALSOFT_DRIVERS ALSOFT_CONF="$work/alsoft.conf" "$work/plain" -frames:1 -capture-last:"$work/loaded.png" \
  >/dev/null 2>"$work/stderr" &
player=$!
if window=$(wait_for_window "Loading"); then
  name=$(xdotool getwindowname "$window")
  [ "$name" = "Ostrilo Engine, Loading..." ] && ok || fail "caption while loading: '$name'"
else
  fail "no window with a loading caption"
fi
cat "$work/sound.fifo" >/dev/null &
wait_for_exit "$player" 60
[ "$EXIT_CODE" = 0 ] && [ -s "$work/loaded.png" ] && ok || fail "after loading: exit code $EXIT_CODE: $(cat "$work/stderr")"
finish_test
