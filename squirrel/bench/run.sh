#!/usr/bin/env bash
# Runs every benchmark with our sq and with Lua 5.4 and prints the time ratios and their geometric mean.
# Usage: run.sh [path/to/sq] [runs]. Times are the best user CPU time of the runs, so that other load
# on the machine disturbs them less.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
sq="${1:-$here/../../build/bin/sq}"
runs="${2:-3}"
lua="$(command -v lua5.4)"

best_time() {
    local best=""
    for _ in $(seq "$runs"); do
        local t
        t=$( { TIMEFORMAT=%3U; time "$@" > /dev/null 2>&1; } 2>&1 | tail -1)
        if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    done
    echo "$best"
}

printf "%-10s %8s %8s %7s\n" bench sq lua ratio
logsum=0
n=0
for nut in "$here"/*.nut; do
    name="$(basename "$nut" .nut)"
    luafile="$here/$name.lua"
    [ -f "$luafile" ] || continue
    if [ "$("$sq" "$nut")" != "$("$lua" "$luafile")" ]; then
        echo "$name: the two programs print different results" >&2
        exit 1
    fi
    ts=$(best_time "$sq" "$nut")
    tl=$(best_time "$lua" "$luafile")
    ratio=$(awk "BEGIN{l=$tl; if (l < 0.001) l = 0.001; printf \"%.2f\", $ts / l}")
    printf "%-10s %8s %8s %7s\n" "$name" "$ts" "$tl" "$ratio"
    logsum=$(awk "BEGIN{print $logsum + log($ratio)}")
    n=$((n + 1))
done
awk "BEGIN{printf \"geometric mean ratio: %.2f\n\", exp($logsum / $n)}"
