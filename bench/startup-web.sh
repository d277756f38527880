#!/usr/bin/env bash
# Start-up of a published page in headless Chromium against the Linux player, in real time (no virtual
# time), with Burning's Video: for the demo and for a presentation of one empty scene, the time from the
# start to the first frame on each side, measured in the same run.
#   Linux: from process start to the first captured frame on disk (bench/startup.sh's measure).
#   Web:   from the page's navigation start to the end of its first frame, as the page reports it
#          (data-elapsed: fetching the player and the document, compiling the wasm, the start-up,
#          the frame), with a fresh browser profile each time: a first visit, nothing cached.
#
#   bench/startup-web.sh BIN_DIR [RUNS]   (BIN_DIR: a Linux build's bin folder with web/ from
#                                          scripts/build-web in it; RUNS: 5)
#
# Prints the median of RUNS runs of each and the ratios web / Linux (target: at most 3).
# Needs the demo's assets (scripts/setup) and Chromium.
set -euo pipefail
bin=$(cd "$1" && pwd)
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/integration/xvfb_lib.sh"
chromium=${OSTRILO_CHROMIUM:-$(command -v chromium || command -v chromium-browser)}
work=$(mktemp -d)
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

bash "$here/../demo/build-demo.sh" "$bin" "$work/demo" >/dev/null 2>&1
printf '{"scenes": [{"header": {"name": "Empty"}}]}\n' >"$work/empty.json"
"$bin/vlkd-build" "$work/empty.json" "$work/empty.vlkd" >/dev/null
mkdir -p "$work/site"
for name in demo empty; do
  document="$work/$name.vlkd"
  [ "$name" = demo ] && document="$work/demo/demo.vlkd"
  "$bin/vlkd-publish" --driver 2 --width 640 --height 480 "$document" "$work/show-$name"
  "$bin/vlkd-publish" --web --width 640 --height 480 "$document" "$work/site/$name"
done

python3 - "$work/site" "$work/port" <<'PY' >/dev/null 2>&1 &
import functools, http.server, os, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".new", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[2] + ".new", sys.argv[2])
server.serve_forever()
PY
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

start_xvfb
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Milliseconds from process start to the Linux player's first frame on disk.
linux_once() {
  local out="$work/run"
  rm -rf "$out"
  mkdir -p "$out"
  local start first
  start=$(date +%s%N)
  "$1" -frames:1 -capture:"$out/frames" >/dev/null 2>&1
  first=$(stat -c '%.9Y' "$out/frames/frame-00000.png" | tr -d .)
  echo $(((first - start) / 1000000))
}
# Milliseconds from the page's navigation start to the end of its first frame, as the page says.
web_once() {
  rm -rf "$work/profile"
  python3 "$here/../tests/web/devtools.py" "$chromium" "$work/profile" \
    "http://127.0.0.1:$port/$1/index.html?frames=1&last=1" end:"$work/page.dom"
  grep -q 'data-exit="0"' "$work/page.dom" || { echo "the page of $1 did not end well" >&2; exit 1; }
  grep -o 'data-elapsed="[0-9]*"' "$work/page.dom" | tr -dc 0-9
  echo
}

for name in empty demo; do
  : >"$work/$name.linux"
  : >"$work/$name.web"
  linux_once "$work/show-$name" >/dev/null # warms the file cache
  web_once "$name" >/dev/null
  for _ in $(seq 1 "$runs"); do
    linux_once "$work/show-$name" >>"$work/$name.linux"
    web_once "$name" >>"$work/$name.web"
  done
done
for name in empty demo; do
  l=$(median <"$work/$name.linux")
  w=$(median <"$work/$name.web")
  awk -v n="$name" -v l="$l" -v w="$w" -v r="$runs" \
    'BEGIN { printf "%s: first frame on Linux %d ms, on the web %d ms (median of %d): web / Linux %.2f (target: at most 3)\n", n, l, w, r, w / l }'
done
