#!/usr/bin/env bash
# Documents cut short or with a damaged chunk length: vlkd-dump and vlkd-publish say which chunk, at
# which byte, and what was lost, with exit code 1. vlkd-dump still shows what could be read;
# vlkd-publish writes nothing.
set -uo pipefail
bin=$1
data=$OSTRILO_SOURCE_DIR/tests/tools/data
source "$(dirname "$0")/../test_lib.sh"
begin_test --keep-going

# check NAME EXPECTED_CODE STDERR_PATTERN COMMAND...
check() {
  local name=$1 code=$2 pattern=$3
  shift 3
  "$@" >"$work/stdout" 2>"$work/stderr"
  local rc=$?
  if [ "$rc" -ne "$code" ]; then
    fail "$name: exit code $rc, expected $code"; cat "$work/stderr"; return
  fi
  if [ -z "$pattern" ] && [ -s "$work/stderr" ]; then
    fail "$name: stderr is not empty:"; cat "$work/stderr"; return
  fi
  if [ -n "$pattern" ] && ! grep -qE -- "$pattern" "$work/stderr"; then
    fail "$name: stderr lacks /$pattern/:"; cat "$work/stderr"; return
  fi
  ok
}

"$bin/vlkd-build" "$data/scene.json" "$work/whole.vlkd" || { echo "FAIL building the fixture"; exit 1; }
size=$(stat -c %s "$work/whole.vlkd")

# A whole document: no complaint.
check "whole document" 0 "" "$bin/vlkd-dump" "$work/whole.vlkd"

# Cut to half its length: the chunk the file ends in, where, and how much of it is missing.
half=$((size / 2))
head -c "$half" "$work/whole.vlkd" >"$work/half.vlkd"
check "dump of half" 1 "half.vlkd: the file is cut short: it ends at byte $half, inside the [a-z ]+ chunk \(id [0-9]+\) at byte [0-9]+, which claims [0-9]+ bytes and has [0-9]+; its last [0-9]+ bytes and everything after them are lost" \
  "$bin/vlkd-dump" "$work/half.vlkd"
# What could be read is still shown: the scene and its title are in the first half.
[ "$(jq -r '.settings.title' "$work/stdout")" = "Tool test" ] || fail "dump of half: title not shown"
[ "$(grep -c . "$work/stderr")" -eq 1 ] || fail "dump of half: more than one line"
check "publish of half" 1 "half.vlkd: the file is cut short: it ends at byte $half.*nothing written" \
  "$bin/vlkd-publish" "$work/half.vlkd" "$work/half-program"
[ ! -e "$work/half-program" ] && [ ! -e "$work/half-program.part" ] || fail "publish of half wrote a program"

# Cut inside an embedded file: that file is named with how much of it is there.
last=$((size - 100))
head -c "$last" "$work/whole.vlkd" >"$work/short.vlkd"
check "dump of a cut embedded file" 1 'the embedded files chunk \(id 12\) at byte [0-9]+, .*; the embedded file "blue.png" has [0-9]+ of its 276 bytes' \
  "$bin/vlkd-dump" "$work/short.vlkd"

# A damaged length: the start scene chunk (the document chunk's first, at byte 18) claiming 16 MiB.
head -c 18 "$work/whole.vlkd" | tail -c 6 | od -An -tx1 | grep -q "^ 01 00" || fail "the fixture's document chunk is not at byte 12"
cp "$work/whole.vlkd" "$work/damaged.vlkd"
printf '\xff\xff\xff\x00' | dd of="$work/damaged.vlkd" bs=1 seek=20 conv=notrunc status=none
check "dump of a damaged length" 1 'the file is damaged: the start scene chunk \(id 1004\) at byte 18 claims 16777215 bytes, but the document chunk at byte 12 holding it has [0-9]+ left' \
  "$bin/vlkd-dump" "$work/damaged.vlkd"
check "publish of a damaged length" 1 "damaged.vlkd: the file is damaged" \
  "$bin/vlkd-publish" "$work/damaged.vlkd" "$work/damaged-program"

# The file ends inside the document chunk's header: neither its length nor anything after it is known.
head -c 14 "$work/whole.vlkd" >"$work/header.vlkd"
check "dump of a cut header" 1 "header.vlkd: the file is cut short: it ends at byte 14, inside the header of the chunk at byte 12; that chunk and everything after it are lost" \
  "$bin/vlkd-dump" "$work/header.vlkd"

finish_test
