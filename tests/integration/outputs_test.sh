#!/usr/bin/env bash
# Every program that writes a file writes it the way a user expects, whatever the name leads to: a new
# or existing regular file is replaced as a whole (nothing left beside it), a symbolic link is followed
# and stays a link, a FIFO and a character device are written through and stay what they are, a full
# device is an error; a folder and a folder that is not there are refused and left as they were.
set -uo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
begin_test --keep-going

cd "$work"
cat >doc.json <<'JSON'
{"settings": {"title": "Outputs"},
 "scenes": [{"header": {"name": "One", "background": "#FF204060"}}]}
JSON
"$bin/vlkd-build" doc.json doc.vlkd || { fail "building the document"; finish_test; exit 1; }
"$bin/vlkd-publish" --driver 2 --width 64 --height 48 doc.vlkd show || { fail "publishing"; finish_test; exit 1; }
start_xvfb

# write WRITER OUT: runs the writer with OUT as its output, stderr in $work/stderr; its exit code.
write() {
  case $1 in
    vlkd-build) "$bin/vlkd-build" "$work/doc.json" "$2" ;;
    vlkd-publish) "$bin/vlkd-publish" "$work/doc.vlkd" "$2" ;;
    vlkd-dump) "$bin/vlkd-dump" -o "$2" "$work/doc.vlkd" ;;
    player) capture "$work/show" -frames:1 -capture-last:"$2" ;;
    physics-drop) "$bin/physics-drop" "$work/doc.vlkd" "$2" --bodies 0 --seconds 0 >/dev/null ;;
  esac 2>"$work/stderr"
}

# Whether the folder holds exactly the names given (nothing left over from a replace).
holds_only() {
  local folder=$1
  shift
  [ "$(cd "$folder" && ls -A | sort | tr '\n' ' ')" = "$(for name in "$@"; do echo "$name"; done | sort | tr '\n' ' ')" ]
}

devices=yes
mknod probe c 1 3 2>/dev/null && [ -c probe ] || devices=no
rm -f probe
[ "$devices" = yes ] || echo "no character devices can be made here (not root): those cases skipped"

for writer in vlkd-build vlkd-publish vlkd-dump player physics-drop; do
  mkdir "$writer" && cd "$writer"
  # A new file: the reference the other cases compare with.
  write "$writer" ref || fail "$writer, a new file: exit $? ($(cat "$work/stderr"))"
  [ -f ref ] && [ -s ref ] && holds_only . ref && ok || fail "$writer, a new file: $(ls -A)"
  if [ "$writer" = vlkd-publish ]; then
    [ -x ref ] && ok || fail "$writer: the published program cannot be run"
  fi

  # An existing file, longer than what replaces it and linked from elsewhere by a hard link: it is
  # replaced, not written into, so the other name keeps the old bytes.
  mkdir existing && head -c 9000000 /dev/zero >existing/out && ln existing/out old
  write "$writer" existing/out && cmp -s ref existing/out && holds_only existing out &&
    [ "$(stat -c %s old)" = 9000000 ] && ok || fail "$writer, an existing file: $(cat "$work/stderr")"

  # A link to a file, and a link to a name nothing holds yet: what it leads to is written.
  mkdir link && echo old >link/target && ln -s target link/out && ln -s new link/dangling
  write "$writer" link/out && [ -L link/out ] && cmp -s ref link/target &&
    write "$writer" link/dangling && [ -L link/dangling ] && cmp -s ref link/new &&
    holds_only link out target dangling new && ok || fail "$writer, a link: $(cat "$work/stderr"); $(ls -lA link)"

  # A FIFO: written through to its reader.
  mkfifo fifo
  # A writer that never opens the FIFO leaves its reader waiting: the reader gives up in time.
  timeout 60 cat fifo >from-fifo &
  reader=$!
  write "$writer" fifo
  code=$?
  wait "$reader"
  [ "$code" = 0 ] && [ -p fifo ] && cmp -s ref from-fifo && ok || fail "$writer, a FIFO: exit $code ($(cat "$work/stderr"))"

  if [ "$devices" = yes ]; then
    # A character device (one like /dev/null, made in this private folder) stays a device.
    mknod null c 1 3
    write "$writer" null && [ -c null ] && ok || fail "$writer, a device: exit $? ($(cat "$work/stderr")); $(ls -l null)"
    # One like /dev/full takes nothing: an error, not a success.
    mknod full c 1 7
    write "$writer" full
    code=$?
    [ "$code" = 1 ] && [ -c full ] && grep -q "cannot write" "$work/stderr" && ok ||
      fail "$writer, a full device: exit $code ($(cat "$work/stderr"))"
  fi

  # A folder, and a file in a folder that is not there: refused, nothing made.
  mkdir dir
  write "$writer" dir
  code=$?
  [ "$code" = 1 ] && [ -d dir ] && holds_only dir && grep -q "is a folder" "$work/stderr" && ok ||
    fail "$writer, a folder: exit $code ($(cat "$work/stderr"))"
  write "$writer" missing/out
  code=$?
  [ "$code" = 1 ] && [ ! -e missing ] && grep -q "cannot write" "$work/stderr" && ok ||
    fail "$writer, a missing folder: exit $code ($(cat "$work/stderr"))"
  cd "$work"
done
finish_test
