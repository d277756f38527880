#!/usr/bin/env bash
# Published web pages in headless Chromium, served from the loopback address: the page plays its
# presentation in capture mode (options as URL parameters) and hands the last frame back as a PNG,
# which must be byte-identical to the Linux player's with Burning's Video, the driver the web player
# falls back to; keys from an events file reach the triggers; a damaged or missing document and a page
# opened as a file say so on the page.
#   usage: page_test.sh BIN   (BIN: bin/ of a Linux build, with web/ from scripts/build-web in it)
set -euo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../test_lib.sh"
source "$here/../integration/xvfb_lib.sh"
begin_test --keep-going
export ALSOFT_DRIVERS=null

chromium=${OSTRILO_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$chromium" ] || [ ! -e "$bin/web/ostrilo-player.wasm" ]; then
  echo "no Chromium or no web player in $bin/web (scripts/build-web makes it): skipped"
  exit 77
fi
start_xvfb

# The pages are served by a small server of the test's own on a free loopback port.
mkdir -p "$work/site"
python3 - "$work/site" "$work/port" <<'PY' >"$work/server.log" 2>&1 &
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".new", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(sys.argv[2] + ".new", sys.argv[2])
server.serve_forever()
PY
server=$!
chain_exit_trap "kill $server 2>/dev/null"
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

# page URL OUT [OPTION...]: the page's document once Chromium (with those options) has run it (virtual
# time, so no waiting on a clock).
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
page() {
  local try
  for try in 1 2; do # a cold first start of Chromium can spend its time budget before the page ran
    timeout 180 "$chromium" --headless "${sandbox[@]}" --disable-gpu --disable-quic --no-first-run \
      --disable-background-networking --disable-component-update --disable-sync \
      --user-data-dir="$work/profile" --allow-file-access-from-files --virtual-time-budget=60000 \
      "${@:3}" --dump-dom "$1" >"$2" 2>/dev/null || true
    grep -q 'data-state="\(ended\|failed\)"' "$2" && return 0
  done
  return 0
}
# last_frame DOM PNG: the PNG the page handed back.
last_frame() {
  grep -o 'id="result">data:image/png;base64,[A-Za-z0-9+/=]*' "$1" | head -1 | sed 's/^.*base64,//' | base64 -d >"$2"
}
message() { sed -n '/<div id="message"/,/<\/div>/p' "$1"; }
# says DOM TEXT: the page's message says TEXT.
says() { message "$1" >"$1.message"; grep -qF "$2" "$1.message"; }

# publish NAME JSON: NAME.vlkd built from the description, published as the page site/NAME and as a
# Linux program NAME.linux with Burning's Video.
publish() {
  "$bin/vlkd-build" "$2" "$work/$1.vlkd" >/dev/null &&
    "$bin/vlkd-publish" --web "$work/$1.vlkd" "$work/site/$1" &&
    "$bin/vlkd-publish" --no-pack --driver 2 "$work/$1.vlkd" "$work/$1.linux"
}

tutorial=${OSTRILO_SOURCE_DIR:-$here/../..}/docs/tutorial
cp "$tutorial"/crate.* "$work/"
cp "$tutorial/step1.json" "$tutorial/step2.json" "$work/"
publish step1 "$work/step1.json" || fail "publishing step1"
publish step2 "$work/step2.json" || fail "publishing step2"
[ -s "$work/site/step1/index.html" ] && grep -q 'width="320" height="240"' "$work/site/step1/index.html" &&
  ok || fail "the page's canvas does not take the document's window size"

# name frames [events]: the page's last frame against the Linux player's, byte for byte.
same_frames() {
  local name=$1 frames=$2 events=${3:-} query linux_events=()
  query="frames=$frames&last=1"
  if [ -n "$events" ]; then
    cp "$events" "$work/site/$name/input.events"
    query+="&events=input.events"
    linux_events=(-events:"$events")
  fi
  page "http://127.0.0.1:$port/$name/index.html?$query" "$work/$name.dom"
  if ! grep -q 'data-exit="0"' "$work/$name.dom"; then
    fail "$name: the page did not end well: $(message "$work/$name.dom")"
    return
  fi
  last_frame "$work/$name.dom" "$work/$name.web.png"
  capture "$work/$name.linux" -frames:"$frames" "${linux_events[@]}" -capture-last:"$work/$name.linux.png" \
    >/dev/null 2>"$work/$name.stderr" || { fail "$name: the Linux player: $(cat "$work/$name.stderr")"; return; }
  cmp -s "$work/$name.web.png" "$work/$name.linux.png" && ok ||
    fail "$name: the page's frame differs from the Linux player's ($(compare -metric AE "$work/$name.web.png" \
      "$work/$name.linux.png" null: 2>&1) pixels)"
}
same_frames step1 5
same_frames step2 25
# N switches to the garden through the page's input route, as in a window.
printf '3 key down N\n4 key up N\n' >"$work/garden.events"
same_frames step2 10 "$work/garden.events"
[ -s "$work/step2.web.png" ] && ! cmp -s "$work/step2.web.png" "$work/step1.web.png" && ok ||
  fail "the garden's frame is the hall's"

# What a visitor sees: the canvas shows the frame as the player drew it (emscripten's SDL blit showed
# red and blue swapped, and nothing of a 16-bit picture). The crate's warm pixels are counted in a
# screenshot of the page and in the frame the page handed back.
warm() { convert "$1" -colorspace sRGB -fx '(r>b+0.15)?1:0' -format '%[fx:round(mean*w*h)]' info:; }
timeout 180 "$chromium" --headless "${sandbox[@]}" --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --user-data-dir="$work/profile" \
  --virtual-time-budget=60000 --window-size=320,240 --hide-scrollbars --screenshot="$work/shot.png" \
  "http://127.0.0.1:$port/step1/index.html?frames=5" >/dev/null 2>&1 || true
if [ -s "$work/shot.png" ] && [ -s "$work/step1.web.png" ]; then
  seen=$(warm "$work/shot.png")
  drawn=$(warm "$work/step1.web.png")
  [ "$drawn" -gt 1000 ] && [ "$seen" -ge $((drawn * 9 / 10)) ] && [ "$seen" -le $((drawn * 11 / 10)) ] && ok ||
    fail "the canvas shows $seen warm pixels of the crate, the frame $drawn"
else
  fail "no screenshot of the page"
fi

# A page carries only the fonts its document can pick, found as its font lookup finds them: an overlay's
# Courier New, bold italic, is Liberation Mono's bold italic; a script's Times New Roman, italic, is
# Liberation Serif's italic; the overlays' default face is Liberation Sans. The text is drawn as on Linux.
cat >"$work/fonts.json" <<'JSON'
{"settings": {"title": "Fonts", "window": {"width": 320, "height": 240}},
 "script": {"text": "function frame() { ostDrawText(\"Serif\", \"#fnt_16;Default;Times New Roman;Italic;Normal;False\", 0xFFFFFFFF, 10, 150, 310, 190); }\nzqbRegisterOnFrameEvent(\"frame\");"},
 "scenes": [{"header": {"name": "Type", "background": "#FF203040"},
   "sceneGraph": {"root": {"children": [
     {"type": "v2do", "id": 1, "name": "label",
      "payload": {"pixelMode": true, "rectangle": {"x": 10, "y": 10, "width": 300, "height": 60}, "drawText": true,
                  "alignment": 0, "text": "Mono 123", "font": "#fnt_20;Default;Courier New;Italic;Bold;False"}},
     {"type": "vcam", "id": 2, "name": "view", "position": [0, 3, -6], "payload": {"target": [0, 0, 0], "active": true}}]}}}]}
JSON
if publish fonts "$work/fonts.json"; then
  [ "$(cd "$work/site/fonts/fonts" && ls | tr '\n' ' ')" = \
    "LiberationMono-BoldItalic.ttf LiberationSans-Regular.ttf LiberationSerif-Italic.ttf " ] && ok ||
    fail "the page carries the fonts $(ls "$work/site/fonts/fonts" | tr '\n' ' ')"
  same_frames fonts 3
  # A web player without its fonts publishes no page that would draw no text.
  mkdir -p "$work/fontless"
  cp "$bin/web"/ostrilo-player.* "$work/fontless/"
  if "$bin/vlkd-publish" --web --web-player "$work/fontless" "$work/fonts.vlkd" "$work/site/fontless" 2>"$work/fontless.err"; then
    fail "a web player without fonts published a page"
  else
    grep -q "LiberationMono-BoldItalic.ttf" "$work/fontless.err" && ok || fail "a web player without fonts: $(cat "$work/fontless.err")"
  fi
else
  fail "publishing the fonts document"
fi

# The demo as on Linux, byte for byte: its walk through the cellar, lit by the lantern (the engine turns
# nodes with the float sine, whose rounding the web takes from glibc), and a tour of a click on the
# chest (the pointer where the capture put it), a shot, a walk and the panorama there and back.
assets=${OSTRILO_ASSETS:-/var/cache/ostrilo-assets}
if [ -d "$assets/usr/share/assimp/models" ] &&
  bash "${OSTRILO_SOURCE_DIR:-$here/../..}/demo/build-demo.sh" "$bin" "$work/demo" 2>"$work/demo.err"; then
  if "$bin/vlkd-publish" --web "$work/demo/demo.vlkd" "$work/site/demo" &&
    "$bin/vlkd-publish" --no-pack --driver 2 "$work/demo/demo.vlkd" "$work/demo.linux"; then
    printf '%s\n' "25 key down Up" "75 key up Up" >"$work/walk.events"
    same_frames demo 90 "$work/walk.events"
    printf '%s\n' "4 mouse down left" "5 mouse up left" "8 key down Space" "9 key up Space" "12 key down Up" \
      "50 key up Up" "54 key down P" "55 key up P" "60 key down P" "61 key up P" >"$work/tour.events"
    same_frames demo 66 "$work/tour.events"
    # At most 6 MB reach the visitor even from a server that compresses nothing.
    rm -f "$work/site/demo"/*.events
    bytes=$(find "$work/site/demo" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
    gzipped=$(find "$work/site/demo" -type f -exec sh -c 'gzip -9c "$1" | wc -c' _ {} \; | awk '{ s += $1 } END { print s }')
    echo "published demo: $bytes bytes ($gzipped gzipped): $(cd "$work/site/demo" && find . -type f -printf '%P %s\n' | sort | tr '\n' ',')"
    [ "$bytes" -le 6000000 ] && ok || fail "the published demo takes $bytes bytes, more than 6 MB"
  else
    fail "publishing the demo"
  fi
else
  echo "the demo's assets are not there: the demo was not compared"
fi

# Sound. A looping 3D node plays from the start, P plays a 2D sound of three seconds at frame 3, S stops
# every sound at frame 15. Played through the browser's audio, the page hears the mixer's sounds start
# and stop (1, 2, then 1 and 0 as S ends them) and the browser take their mix; with sound=1 the capture's
# sound comes back as the Linux player writes it for the same document and events. Without the test's
# autoplay permission the browser's audio starts at the first key press or click.
sox -n -r 22050 -b 16 -c 1 "$work/hum.wav" synth 0.5 sine 440 vol 0.5
sox -n -r 44100 -b 16 -c 2 "$work/long.wav" synth 3 sine 300 sine 500 vol 0.3
cat >"$work/sound.json" <<'JSON'
{"settings": {"title": "Sound", "window": {"width": 160, "height": 120, "driverType": 2}},
 "embeddedFiles": [{"kind": "sound", "name": "embedded/hum.wav", "file": "hum.wav"},
                   {"kind": "sound", "name": "embedded/long.wav", "file": "long.wav"}],
 "scenes": [{"kind": 0, "header": {"name": "Room", "background": "#FF000000"}, "sceneGraph": {"root": {"children": [
   {"type": "vcam", "name": "eye", "position": [2, 0, 0], "payload": {"target": [0, 0, 30], "active": true},
    "behaviours": [
      {"kind": "onKeyPress", "key": "P", "action": [{"kind": "playSound", "file": "embedded/long.wav"}]},
      {"kind": "onKeyPress", "key": "S", "action": [{"kind": "stopSound"}]}]},
   {"type": "v3ds", "name": "hum", "position": [0, 0, 10], "payload": {"file": "embedded/hum.wav", "minDistance": 2,
    "playMode": "looping"}}]}}}]}
JSON
printf '%s\n' "3 key down P" "4 key up P" "15 key down S" "16 key up S" >"$work/sound.events"
if publish sound "$work/sound.json"; then
  cp "$work/sound.events" "$work/site/sound/keys.events"
  page "http://127.0.0.1:$port/sound/index.html?frames=20&events=keys.events" "$work/sound-live.dom" --autoplay-policy=no-user-gesture-required
  played=$(grep -o 'data-sound-playing="[0-9 ]*"' "$work/sound-live.dom" | cut -d'"' -f2) || true
  mixed=$(grep -o 'data-sound-mixed="[0-9]*"' "$work/sound-live.dom" | cut -d'"' -f2) || true
  state=$(grep -o 'data-audio-state="[a-z]*"' "$work/sound-live.dom" | cut -d'"' -f2) || true
  echo "through the browser's audio: sounds playing ${played:-never told}, ${mixed:-no} frames taken, audio ${state:-unknown}"
  [ "$played" = "1 2 1 0" ] && [ "${mixed:-0}" -gt 0 ] && [ "$state" = running ] && ok ||
    fail "the page's sound: playing \"$played\", $mixed frames taken, audio $state: $(message "$work/sound-live.dom")"

  # Without a user gesture the browser keeps the page's audio suspended (the mix waits, a few buffers
  # queued); the first key press, or the first click, resumes it and the browser takes more. The
  # gesture comes through Chromium's DevTools protocol, as a user's would.
  audio="document.body.getAttribute('data-audio-state')"
  took="$audio && $audio + ' ' + document.body.getAttribute('data-sound-mixed')"
  for gesture in key:A click:80,60; do
    rm -rf "$work/profile-gesture"
    if steps=$(timeout 180 python3 "$here/devtools.py" "$chromium" "$work/profile-gesture" \
      "http://127.0.0.1:$port/sound/index.html?frames=1000000" "wait:$took" "$gesture" \
      "wait:$audio === 'running' && $took" 2>&1); then
      read -r before queued after taken <<<"$(echo $steps)"
      echo "$gesture: audio $before with $queued frames queued, then $after with $taken"
      [ "$before" = suspended ] && [ "$after" = running ] && [ "$taken" -gt "$queued" ] && ok ||
        fail "$gesture: the page's audio went from $before ($queued frames) to $after ($taken frames)"
    else
      fail "$gesture did not start the page's audio: $steps"
    fi
  done

  page "http://127.0.0.1:$port/sound/index.html?frames=25&step=40&sound=1&events=keys.events" "$work/sound.dom"
  grep -o 'id="sound">data:audio/wav;base64,[A-Za-z0-9+/=]*' "$work/sound.dom" | head -1 | sed 's/^.*base64,//' |
    base64 -d >"$work/sound.web.wav"
  capture "$work/sound.linux" -frames:25 -step:40 -events:"$work/sound.events" -capture-sound:"$work/sound.linux.wav" \
    >/dev/null 2>&1 || fail "the Linux player's sound capture"
  # Both one second of 48 kHz stereo; per 40 ms frame the level in each channel (dB), the frames where
  # one is silent and the other is not, and the correlation of the two over the whole second.
  if comparison=$(python3 - "$work/sound.web.wav" "$work/sound.linux.wav" <<'PY'
import math, struct, sys
def samples(path):
    data = open(path, "rb").read()
    if len(data) != 44 + 48000 * 4 or data[:4] != b"RIFF":
        sys.exit("%s holds %d bytes, not one second of 48 kHz stereo sound" % (path, len(data)))
    return struct.unpack("<%dh" % (48000 * 2), data[44:])
web, linux = samples(sys.argv[1]), samples(sys.argv[2])
worst, mismatched = 0.0, []
for frame in range(25):
    for channel in range(2):
        part = range(frame * 1920 * 2 + channel, (frame + 1) * 1920 * 2, 2)
        a = math.sqrt(sum(web[i] ** 2 for i in part) / 1920)
        b = math.sqrt(sum(linux[i] ** 2 for i in part) / 1920)
        if (a == 0) != (b == 0):
            mismatched.append(frame)
        elif a > 0:
            worst = max(worst, abs(20 * math.log10(a / b)))
dot = sum(x * y for x, y in zip(web, linux))
correlation = dot / math.sqrt(sum(x * x for x in web) * sum(y * y for y in linux))
print("%.2f %.4f %s" % (worst, correlation, ",".join(map(str, sorted(set(mismatched)))) or "none"))
PY
  ); then
    read -r worst correlation silent <<<"$comparison"
    echo "the page's capture against Linux: levels within $worst dB per frame and channel, correlation $correlation," \
      "frames silent in one only: $silent"
    # The mixers differ (OpenAL Soft's resampler and panning against ours), so the samples do not; the
    # sounds start, stop and sit in the stereo image alike.
    [ "$silent" = none ] && awk -v w="$worst" -v c="$correlation" 'BEGIN { exit !(w < 3.5 && c > 0.9) }' && ok ||
      fail "the page's capture differs from Linux: $comparison"
  else
    fail "the page's capture: $comparison"
  fi
else
  fail "publishing the sound document"
fi

# Keyboard and mouse from the browser itself: Chromium's DevTools protocol dispatches real key and mouse
# events while the page holds before a frame (the page's wait parameter, the player's -wait:; see
# devtools.py), and the player plays them at that frame. The frame is the Linux player's given the same input by an events
# file, and not the frame without it: a key that switches scenes, and a click on the crate, whose onClick
# trigger switches scenes too.
python3 - "$tutorial/step2.json" "$work/clickable.json" <<'PY'
import json, sys
document = json.load(open(sys.argv[1]))
crate = document["scenes"][0]["sceneGraph"]["root"]["children"][0]
crate["behaviours"].append({"kind": "onClick", "action": [{"kind": "switchToScene", "scene": "Garden"}]})
json.dump(document, open(sys.argv[2], "w"))
PY
publish clickable "$work/clickable.json" || fail "publishing clickable"
capture "$work/clickable.linux" -frames:10 -capture-last:"$work/clickable.still.png" >/dev/null 2>&1 ||
  fail "clickable: the Linux player"
# browser_input WHAT EVENTS STEP...: the page played 10 frames, holding before frames 3 and 4 for the
# steps (devtools.py's) that the browser dispatches, against the Linux player with the events file.
browser_input() {
  local what=$1 events=$2
  shift 2
  rm -rf "$work/devtools-profile"
  if ! timeout 300 python3 "$here/devtools.py" "$chromium" "$work/devtools-profile" \
    "http://127.0.0.1:$port/clickable/index.html?frames=10&last=1&wait=3,4" "$@" end:"$work/input.dom" \
    >/dev/null 2>"$work/devtools.err"; then
    fail "$what from the browser: $(tail -3 "$work/devtools.err")"
    return
  fi
  last_frame "$work/input.dom" "$work/input.web.png"
  capture "$work/clickable.linux" -frames:10 -events:"$events" -capture-last:"$work/input.linux.png" \
    >/dev/null 2>&1 || { fail "$what: the Linux player"; return; }
  if ! cmp -s "$work/input.web.png" "$work/input.linux.png"; then
    fail "$what from the browser: the frame differs from the Linux player's with the events file" \
      "($(compare -metric AE "$work/input.web.png" "$work/input.linux.png" null: 2>&1) pixels)"
  elif cmp -s "$work/input.web.png" "$work/clickable.still.png"; then
    fail "$what from the browser changed nothing"
  else
    ok
  fi
}
printf '3 key down N\n4 key up N\n' >"$work/key.events"
browser_input "the key N" "$work/key.events" hold:3 key-down:N go-on hold:4 key-up:N go-on
printf '3 mouse move 160 120\n3 mouse down left\n4 mouse up left\n' >"$work/click.events"
browser_input "a click on the crate" "$work/click.events" hold:3 mouse-move:160,120 mouse-down:left go-on \
  hold:4 mouse-up:left go-on

# Settings persist in the browser's local storage: a second load of a page reads what the first wrote
# (a small program of the settings store, built with the web player), texts byte for byte; another
# site (another port, so another origin) has settings of its own.
if [ -e "$bin/web/settings-probe.wasm" ]; then
  mkdir -p "$work/site/settings"
  cp "$bin/web/settings-probe.js" "$bin/web/settings-probe.wasm" "$here/settings_probe.html" "$work/site/settings/"
  rm -rf "$work/settings-profile"
  probe() { # QUERY OUT: the probe's page in the settings profile, with QUERY's arguments
    timeout 180 "$chromium" --headless "${sandbox[@]}" --disable-gpu --disable-quic --no-first-run \
      --disable-background-networking --disable-component-update --disable-sync \
      --user-data-dir="$work/settings-profile" --virtual-time-budget=60000 \
      --dump-dom "http://$1/settings/settings_probe.html?$2" >"$3" 2>/dev/null || true
  }
  # "Hall of fame", a tab, "été" in UTF-8, a backslash.
  probe "127.0.0.1:$port" "arg=write&arg=-12&arg=Hall%20of%20fame%09%C3%A9t%C3%A9%5C" "$work/settings.write"
  probe "127.0.0.1:$port" "arg=read" "$work/settings.read"
  grep -qF '[written]' "$work/settings.write" && grep -qF '[volume -12]' "$work/settings.read" &&
    grep -qF '[scene 48616c6c206f662066616d6509c3a974c3a95c]' "$work/settings.read" && ok ||
    fail "settings: $(grep -o '\[[^]]*\]' "$work/settings.write" "$work/settings.read" | tr '\n' ' ')"
  probe "localhost:$port" "arg=read" "$work/settings.other"
  grep -qF '[volume none 0]' "$work/settings.other" && grep -qF '[scene none]' "$work/settings.other" && ok ||
    fail "settings of another site: $(grep -o '\[[^]]*\]' "$work/settings.other" | tr '\n' ' ')"
else
  fail "no settings probe in $bin/web (scripts/build-web makes it)"
fi

# A document cut short plays as far as it can be read, and the page says what was lost.
mkdir -p "$work/site/cut"
cp -r "$work/site/step1"/* "$work/site/cut/"
head -c 1200 "$work/site/step1/presentation.vlkd" >"$work/site/cut/presentation.vlkd"
page "http://127.0.0.1:$port/cut/index.html?frames=2" "$work/cut.dom"
says "$work/cut.dom" "ostrilo-player" && ok || fail "a cut document: $(message "$work/cut.dom")"
# A missing document, and a page opened as a file.
mkdir -p "$work/site/missing"
cp -r "$work/site/step1"/index.html "$work/site/step1"/ostrilo-player.* "$work/site/step1/fonts" "$work/site/missing/"
page "http://127.0.0.1:$port/missing/index.html" "$work/missing.dom"
says "$work/missing.dom" "presentation.vlkd: 404" && ok ||
  fail "a missing document: $(message "$work/missing.dom")"
page "file://$work/site/step1/index.html" "$work/file.dom"
says "$work/file.dom" "web server" && ok || fail "a page opened as a file: $(message "$work/file.dom")"

# What a published page takes, uncompressed.
echo "published page: $(du -cb "$work/site/step1"/* | tail -1 | cut -f1) bytes"
finish_test
