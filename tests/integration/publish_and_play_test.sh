#!/usr/bin/env bash
# Publishes a document into a copy of the player, plays it in a real window on each
# driver, checks caption and clear colour, and closes it with Escape.
# drivers: burning opengl
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
begin_test

cat >"$work/scenes.json" <<'JSON'
{
  "settings": {"title": "Ostrilo demo"},
  "startScene": {"index": 0},
  "scenes": [
    {"header": {"name": "Teal", "background": "#FF1E6E78"}},
    {"header": {"name": "Amber", "background": "#FFE0A030"}},
    {"header": {"name": "Plum", "background": "#FF603060"}}
  ]
}
JSON
"$bin/vlkd-build" "$work/scenes.json" "$work/demo.vlkd"
"$bin/vlkd-publish" --driver "$test_driver" --width 320 --height 240 "$work/demo.vlkd" "$work/presentation"
[ -x "$work/presentation" ] || { echo "published file is not executable"; exit 1; }

# Without a display the player says why in one line on stderr and ends with 1: nothing was shown.
set +e
env -u DISPLAY "$work/presentation" 2>"$work/stderr"
rc=$?
set -e
[ "$rc" -eq 1 ] || { echo "exit code without display: $rc"; exit 1; }
grep -q "^ostrilo-player: .*DISPLAY" "$work/stderr" || { echo "no reason on stderr:"; cat "$work/stderr"; exit 1; }
[ "$(wc -l <"$work/stderr")" -eq 1 ] || { echo "more than one line on stderr:"; cat "$work/stderr"; exit 1; }

start_xvfb
capture "$work/presentation" -frames:2 -capture-last:"$work/frame.png" || { echo "capture exit code $?"; exit 1; }
colour=$(png_pixel "$work/frame.png" 160 120)
[ "$colour" = "30,110,120" ] || { echo "clear colour: $colour"; exit 1; }

# A real window: its caption, and Escape closing it on the key press.
"$work/presentation" &
pid=$!
window=$(wait_for_window "Ostrilo demo")
caption=$(xdotool getwindowname "$window")
[ "$caption" = "Ostrilo demo - Testing. Press ESCAPE to close" ] || { echo "caption: '$caption'"; exit 1; }
# Without a window manager nothing keeps the focus, so it is given again before every press until the
# player ends or the deadline passes.
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  xdotool windowfocus "$window" key Escape 2>/dev/null || true
  sleep 0.2
done
wait_for_exit "$pid" 20
[ "$EXIT_CODE" = "0" ] || { echo "exit code after Escape: $EXIT_CODE"; exit 1; }
ok
finish_test
