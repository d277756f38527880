#!/usr/bin/env bash
# vlkd-publish takes its window from the document's settings unless options say otherwise, refuses to
# write over what it reads and to copy a program that is no player, and takes the player out of a
# published presentation; "-" is the standard output for
# every tool that writes a file; vlkd-dump reads published programs; vlkd-skybox makes its folder and
# warns about what would spoil the faces.
set -uo pipefail
bin=$1
source "$(dirname "$0")/../test_lib.sh"
begin_test --keep-going

# check NAME EXPECTED_CODE STDERR_TEXT COMMAND...
check() {
  local name=$1 code=$2 text=$3
  shift 3
  "$@" >"$work/stdout" 2>"$work/stderr"
  local rc=$?
  if [ "$rc" -ne "$code" ]; then
    fail "$name: exit code $rc, expected $code"; cat "$work/stderr"; return 1
  fi
  if [ -n "$text" ] && ! grep -qF -- "$text" "$work/stderr"; then
    fail "$name: stderr lacks '$text':"; cat "$work/stderr"; return 1
  fi
  ok
}

# The trailer's fields: width, height (s32 at 12 and 16), then fullscreen, driver, stencil, vsync,
# depth bits, colour bits, anti-aliasing (bytes 24 to 30).
trailer() {
  local tail
  tail=$(tail -c 48 "$1" | od -An -v -tu1 | tr -s ' \n' ' ')
  read -r -a b <<<"$tail"
  echo "$((b[12] + 256 * b[13])) $((b[16] + 256 * b[17])) ${b[24]} ${b[25]} ${b[26]} ${b[27]} ${b[28]} ${b[29]} ${b[30]}"
}

cat >"$work/doc.json" <<'JSON'
{"settings": {"title": "Settings", "window": {"width": 800, "height": 600, "driverType": 1, "colorBits": 32, "depthBits": 24}},
 "scenes": [{"header": {"name": "One"}}]}
JSON
"$bin/vlkd-build" "$work/doc.json" "$work/doc.vlkd" || { echo "FAIL building"; exit 1; }
cp "$work/doc.vlkd" "$work/doc.copy"

# The document's window settings, then the same with options over some of them.
check "publish with the document's settings" 0 "" "$bin/vlkd-publish" "$work/doc.vlkd" "$work/show" &&
  { [ "$(trailer "$work/show")" = "800 600 0 1 0 0 24 32 0" ] || fail "trailer from the settings: $(trailer "$work/show")"; }
check "options override" 0 "" "$bin/vlkd-publish" --width=320 --driver 2 --color-bits 16 --vsync --fullscreen \
  "$work/doc.vlkd" "$work/show2" &&
  { [ "$(trailer "$work/show2")" = "320 600 1 2 0 1 24 16 0" ] || fail "trailer with options: $(trailer "$work/show2")"; }

# Never over the input or the player, whatever name reaches them.
ln -s doc.vlkd "$work/link.vlkd"
ln "$work/doc.vlkd" "$work/hard.vlkd"
check "output is the input" 1 "is the document" "$bin/vlkd-publish" "$work/doc.vlkd" "$work/doc.vlkd"
check "output is a link to the input" 1 "is the document" "$bin/vlkd-publish" "$work/doc.vlkd" "$work/link.vlkd"
check "output is a hard link to the input" 1 "is the document" "$bin/vlkd-publish" "$work/doc.vlkd" "$work/hard.vlkd"
check "output is the input through another path" 1 "is the document" "$bin/vlkd-publish" "$work/doc.vlkd" "$work/../$(basename "$work")/doc.vlkd"
cmp -s "$work/doc.vlkd" "$work/doc.copy" || fail "the input was changed"
cp "$bin/ostrilo-player" "$work/player"
check "output is the player" 1 "is the player" "$bin/vlkd-publish" --player "$work/player" "$work/doc.vlkd" "$work/player"
cmp -s "$work/player" "$bin/ostrilo-player" || fail "the player was changed"

# Only an ostrilo player is copied.
check "a program that is no player" 1 "is not an ostrilo player" \
  "$bin/vlkd-publish" --player "$(command -v sh)" "$work/doc.vlkd" "$work/shell-show"
check "the publishing tool as player" 1 "is not an ostrilo player" \
  "$bin/vlkd-publish" --player "$bin/vlkd-publish" "$work/doc.vlkd" "$work/tool-show"
check "a copied player" 0 "" "$bin/vlkd-publish" --player "$work/player" "$work/doc.vlkd" "$work/show3"

# A published presentation, packed or not, gives its player without its document; the launcher alone
# is no player, and is not written over either.
check "pack" 0 "" "$bin/vlkd-publish" --pack "$work/doc.vlkd" "$work/packed"
check "no pack" 0 "" "$bin/vlkd-publish" --no-pack "$work/doc.vlkd" "$work/plain"
check "a packed presentation as player, packed" 0 "" \
  "$bin/vlkd-publish" --pack --player "$work/packed" "$work/doc.vlkd" "$work/repacked" &&
  { cmp -s "$work/repacked" "$work/packed" || fail "republished from a packed player differs"; }
check "a packed presentation as player, not packed" 0 "" \
  "$bin/vlkd-publish" --no-pack --player "$work/packed" "$work/doc.vlkd" "$work/unpacked" &&
  { cmp -s "$work/unpacked" "$work/plain" || fail "unpacked from a packed player differs"; }
check "a published program as player" 0 "" "$bin/vlkd-publish" --no-pack --player "$work/plain" "$work/doc.vlkd" "$work/again" &&
  { cmp -s "$work/again" "$work/plain" || fail "the old document was carried along"; }
check "the launcher as player" 1 "is not an ostrilo player" \
  "$bin/vlkd-publish" --player "$bin/ostrilo-launcher" "$work/doc.vlkd" "$work/launcher-show"
cp "$work/packed" "$work/broken"
size=$(stat -c %s "$work/broken")
dd if=/dev/zero of="$work/broken" bs=1 seek=$((size / 2)) count=4096 conv=notrunc status=none
check "a damaged packed player" 1 "whose player cannot be read" \
  "$bin/vlkd-publish" --player "$work/broken" "$work/doc.vlkd" "$work/broken-show"
cp "$bin/ostrilo-launcher" "$work/launcher"
check "output is the launcher" 1 "is the launcher" \
  "$bin/vlkd-publish" --pack --launcher "$work/launcher" "$work/doc.vlkd" "$work/launcher"
cmp -s "$work/launcher" "$bin/ostrilo-launcher" || fail "the launcher was changed"
for refused in shell-show tool-show launcher-show broken-show; do
  [ ! -e "$work/$refused" ] || fail "a refused player was published: $refused"
done

# "-" is the standard output.
check "publish to -" 0 "" "$bin/vlkd-publish" "$work/doc.vlkd" - && { cmp -s "$work/stdout" "$work/show" || fail "publish to - differs"; }
check "build to -" 0 "" "$bin/vlkd-build" "$work/doc.json" - && { cmp -s "$work/stdout" "$work/doc.vlkd" || fail "build to - differs"; }
check "dump -o -" 0 "" "$bin/vlkd-dump" -o - "$work/doc.vlkd" && cp "$work/stdout" "$work/doc.dump"
[ "$(jq -r .settings.title "$work/doc.dump")" = "Settings" ] || fail "dump -o -: $(head -c 200 "$work/doc.dump")"

# vlkd-dump finds a published program's document.
check "dump of a published program" 0 "" "$bin/vlkd-dump" "$work/show" && { cmp -s "$work/stdout" "$work/doc.dump" || fail "the program's dump differs from the document's"; }
check "dump of a plain program" 1 "not a presentation document" "$bin/vlkd-dump" "$bin/ostrilo-player"

# vlkd-skybox: a missing input, a folder made on the way, and its warnings.
convert -size 64x32 xc:'#336699' "$work/wide.png"
convert -size 64x64 xc:'#336699' "$work/square.png"
check "skybox missing input" 1 "none.png: no such file" "$bin/vlkd-skybox" "$work/none.png" "$work/sky0"
[ ! -e "$work/sky0" ] || fail "a folder made for a missing input"
check "skybox makes its folder" 0 "" "$bin/vlkd-skybox" --size 16 "$work/wide.png" "$work/sky/a/b" &&
  { [ "$(ls "$work/sky/a/b" | tr '\n' ' ')" = "back.jpg bottom.jpg front.jpg left.jpg right.jpg top.jpg " ] || fail "faces: $(ls "$work/sky/a/b")"; }
[ ! -s "$work/stderr" ] || fail "a 2:1 panorama at its size warns: $(cat "$work/stderr")"
check "skybox not 2:1" 0 "square.png is 64x64, not about twice as wide as high" "$bin/vlkd-skybox" --size 16 "$work/square.png" "$work/sky2"
check "skybox upscales" 0 "faces of 1024 pixels upscale" "$bin/vlkd-skybox" --size 1024 "$work/wide.png" "$work/sky3" &&
  { [ "$(grep -c "^vlkd-skybox: face [1-6] of 6" "$work/stderr")" -eq 6 ] || fail "progress: $(cat "$work/stderr")"; }
printf 'x' >"$work/file"
check "skybox output is a file" 1 "cannot make the folder" "$bin/vlkd-skybox" "$work/wide.png" "$work/file"

finish_test
