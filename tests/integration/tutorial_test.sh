#!/usr/bin/env bash
# The tutorial shows its step files as they are, each step builds and survives dump -> build byte for
# byte, and its screenshot script makes the pictures it shows: the hall, the hall with its crate
# turned, and the garden after N. The tutorial's documents keep the default driver, OpenGL (Mesa
# under Xvfb): the pictures may differ from the ones shown where another Mesa rasterises an edge
# differently, by a few pixels. The player's --watch, as the tutorial shows it, shows a saved change
# in the next frame.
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

# The tutorial's --watch: a new background for the hall, saved before frame 2, shows in frame 2; a new
# crate.png, which the crate's material library names, shows in frame 3.
start_xvfb
coproc PLAYER { timeout 120 "$bin/ostrilo-player" --watch step2.json -frames:4 -wait:2 -wait:3 -capture:"$work/watch" 2>"$work/watch.err"; }
pid=$PLAYER_PID output=${PLAYER[0]} input=${PLAYER[1]}
while IFS= read -r line <&"$output"; do
  case $line in
  "ostrilo-player: waiting before frame 2") sed -i 's/"#FF203040"/"#FF602020"/' step2.json && echo >&"$input" ;;
  "ostrilo-player: waiting before frame 3") convert -size 64x64 xc:'#00FF00' crate.png && echo >&"$input" ;;
  esac
done
wait "$pid" || fail "--watch step2.json: exit code $?: $(cat watch.err)"
pixel_is watch/frame-00001.png 5 5 32,48,64 >/dev/null || fail "the hall before the change is not #FF203040"
pixel_is watch/frame-00002.png 5 5 96,32,32 >/dev/null || fail "the saved background does not show in the next frame"
IFS=, read -r r g b <<<"$(png_pixel watch/frame-00003.png 160 120)"
[ "$g" -gt $((r + 40)) ] && [ "$g" -gt $((b + 40)) ] || fail "the new crate.png does not show: the crate is $r,$g,$b"
IFS=, read -r r g b <<<"$(png_pixel watch/frame-00002.png 160 120)"
[ "$g" -gt $((r + 40)) ] && [ "$g" -gt $((b + 40)) ] && fail "the crate is green before its texture changed"
ok
finish_test
