#!/usr/bin/env bash
# The tutorial shows its step files as they are, each step builds and survives dump -> build byte for
# byte, and its screenshot script makes the pictures it shows: the hall, the hall with its crate
# turned, and the garden after N. The tutorial's documents keep the default driver, OpenGL (Mesa
# under Xvfb): the pictures may differ from the ones shown where another Mesa rasterises an edge
# differently, by a few pixels.
set -euo pipefail
bin=$1
docs=$OSTRILO_SOURCE_DIR/docs
export OSTRILO_TEST_DRIVER=opengl
source "$OSTRILO_SOURCE_DIR/tests/integration/xvfb_lib.sh"
begin_test

# The JSON blocks of the tutorial, in order, are step1.json and step2.json.
awk -v out="$work" '/^```json$/ {take = 1; n++; next} take && /^```$/ {take = 0; next} take {print > (out "/block" n ".json")}' "$docs/tutorial.md"
for step in 1 2; do
  diff -u "$docs/tutorial/step$step.json" "$work/block$step.json" >/dev/null || fail "the tutorial does not show step$step.json as it is"
done

cp "$docs"/tutorial/step*.json "$docs"/tutorial/crate.* "$work/"
cd "$work"
for step in 1 2; do
  "$bin/vlkd-build" "step$step.json" "step$step.vlkd" || fail "step $step does not build"
  "$bin/vlkd-dump" --extract "copy$step" -o "copy$step/doc.json" "step$step.vlkd" || fail "step $step does not dump"
  "$bin/vlkd-build" "copy$step/doc.json" "again$step.vlkd" || fail "the dump of step $step does not build"
  cmp -s "step$step.vlkd" "again$step.vlkd" || fail "step $step changes on its way through dump and build"
done

bash "$docs/tutorial/make-screenshots.sh" "$bin" "$work/shots" >/dev/null || fail "the screenshot script failed"
for shot in step1 step2-hall step2-garden; do
  [ "$(identify -format %wx%h "shots/$shot.png")" = "320x240" ] || fail "$shot is not 320x240"
  [ "$(stat -c %s "shots/$shot.png")" -lt 20000 ] || fail "$shot is not small"
  [ "$(convert "shots/$shot.png" -format %k info:)" -gt 10 ] || fail "$shot shows nothing but a cleared window"
  differing=$(compare -metric AE -fuzz 10% "shots/$shot.png" "$docs/tutorial/$shot.png" null: 2>&1 || true)
  [ "${differing%%.*}" -le 400 ] 2>/dev/null ||
    fail "docs/tutorial/$shot.png is not what the script makes now ($differing pixels differ; run it again)"
done
cmp -s shots/step1.png shots/step2-hall.png && fail "the hall's crate did not turn"
cmp -s shots/step2-hall.png shots/step2-garden.png && fail "N did not lead to the garden"
# The garden's two crates: crate colour left and right of the middle, background in the middle.
[ "$(png_pixel shots/step2-garden.png 160 120)" = "$(png_pixel shots/step2-garden.png 5 5)" ] || fail "the garden's middle is not background"
[ "$(png_pixel shots/step2-garden.png 125 125)" != "$(png_pixel shots/step2-garden.png 5 5)" ] || fail "no left crate in the garden"
[ "$(png_pixel shots/step2-garden.png 190 110)" != "$(png_pixel shots/step2-garden.png 5 5)" ] || fail "no right crate in the garden"
ok
finish_test
