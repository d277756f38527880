#!/usr/bin/env bash
# The player as a preview tool: a document file named on the command line plays in the window its
# settings ask for; without any document, -help, unknown options and bad files are said on stderr;
# damaged documents are reported and played as far as they can be read.
# drivers: burning opengl
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
begin_test --keep-going
# Sound goes nowhere, so that the audio libraries have nothing to say on stderr without a device.
export ALSOFT_DRIVERS=null
failed=0
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

# run NAME EXPECTED_CODE COMMAND...: runs COMMAND with stdout and stderr kept in $work.
run() {
  local name=$1 code=$2
  shift 2
  set +e
  timeout 120 "$@" >"$work/stdout" 2>"$work/stderr"
  local rc=$?
  set -e
  if [ "$rc" -ne "$code" ]; then
    fail "$name: exit code $rc, expected $code"
    cat "$work/stderr"
    return 1
  fi
  ok
}

# 200x150 on the driver under test, a teal scene and a picture on a textured quad.
cat >"$work/preview.json" <<JSON
{
  "settings": {"title": "Preview", "window": {"width": 200, "height": 150, "driverType": $test_driver}},
  "scenes": [{"header": {"name": "Teal", "background": "#FF1E6E78"}}]
}
JSON
"$bin/vlkd-build" "$work/preview.json" "$work/preview.vlkd"

start_xvfb

# The document's window: its size and its clear colour.
if run "plays a document file" 0 "$bin/ostrilo-player" "$work/preview.vlkd" -frames:2 -capture-last:"$work/doc.png"; then
  [ "$(identify -format %wx%h "$work/doc.png")" = "200x150" ] || fail "window size: $(identify -format %wx%h "$work/doc.png")"
  pixel_is "$work/doc.png" 100 75 30,110,120 >/dev/null || fail "clear colour: $(png_pixel "$work/doc.png" 100 75)"
  [ ! -s "$work/stderr" ] || { fail "stderr of a good document:"; cat "$work/stderr"; }
fi

# A published program's own trailer still decides its window.
"$bin/vlkd-publish" --width 160 --height 120 "$work/preview.vlkd" "$work/published"
if run "published program" 0 "$work/published" -frames:1 -capture-last:"$work/pub.png"; then
  [ "$(identify -format %wx%h "$work/pub.png")" = "160x120" ] || fail "published window size"
fi

# No document: one line saying so and how to give one, then the empty window, as always. That window
# uses the OpenGL driver, whose Mesa modules are unloaded before a sanitizer build's leak check can
# name them (so tests/lsan.supp cannot match their allocations): this one run skips the leak check.
if ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" run "no document" 0 "$bin/ostrilo-player" -frames:1 -capture-last:"$work/empty.png"; then
  grep -q "no presentation document is attached.*ostrilo-player FILE.vlkd" "$work/stderr" || fail "no-document line: $(cat "$work/stderr")"
  [ "$(grep -c . "$work/stderr")" -eq 1 ] || fail "more than one line: $(cat "$work/stderr")"
  [ -s "$work/empty.png" ] || fail "no frame without a document"
fi

# Options: -help lists them; an unknown one is named and ignored; the presentation's own still work.
if run "-help" 0 "$bin/ostrilo-player" -help; then
  grep -q "^Usage: ostrilo-player \[options\] \[DOCUMENT.vlkd\]" "$work/stdout" || fail "-help text"
  grep -q -- "-windowed" "$work/stdout" || fail "-help lacks -windowed"
fi
if run "unknown option" 0 "$bin/ostrilo-player" -frobnicate -DEBUG "$work/preview.vlkd" -debug -frames:1; then
  grep -q "unknown option '-frobnicate' ignored" "$work/stderr" || fail "-frobnicate not named: $(cat "$work/stderr")"
  # Options are case-sensitive, as they have always been.
  grep -q "unknown option '-DEBUG' ignored" "$work/stderr" || fail "-DEBUG not named"
  ! grep -q "'-debug'" "$work/stderr" || fail "-debug called unknown"
fi

# Bad files end with 1 before any window opens; two documents are a bad command line.
run "missing file" 1 "$bin/ostrilo-player" "$work/none.vlkd" && grep -q "none.vlkd: No such file" "$work/stderr" || fail "missing file message: $(cat "$work/stderr")"
printf 'not a document at all' >"$work/text.vlkd"
run "not a document" 1 "$bin/ostrilo-player" "$work/text.vlkd" && grep -q "text.vlkd: not a presentation document" "$work/stderr" || fail "not-a-document message: $(cat "$work/stderr")"
run "two documents" 2 "$bin/ostrilo-player" "$work/preview.vlkd" "$work/preview.vlkd" || true

# No device: one line and exit code 1.
if run "no display" 1 env -u DISPLAY "$bin/ostrilo-player" "$work/preview.vlkd"; then
  [ "$(grep -c . "$work/stderr")" -eq 1 ] || fail "no display: $(cat "$work/stderr")"
fi

# A document cut short plays what could be read and says what was lost.
cp "$OSTRILO_SOURCE_DIR"/tests/tools/data/* "$work/"
"$bin/vlkd-build" "$work/scene.json" "$work/scene.vlkd"
size=$(stat -c %s "$work/scene.vlkd")
head -c $((size / 2)) "$work/scene.vlkd" >"$work/half.vlkd"
if run "half a document" 0 "$bin/ostrilo-player" "$work/half.vlkd" -frames:2 -capture-last:"$work/half.png"; then
  grep -q "^ostrilo-player: the file is cut short: it ends at byte $((size / 2)), inside the .* chunk" "$work/stderr" ||
    fail "damage line: $(cat "$work/stderr")"
  [ "$(grep -c "cut short" "$work/stderr")" -eq 1 ] || fail "the damage is said more than once"
  [ -s "$work/half.png" ] || fail "nothing shown of a damaged document"
fi

finish_test
