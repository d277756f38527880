# Helpers for tests that need a real X display. Source it; call start_xvfb first.
source "$(dirname "${BASH_SOURCE[0]}")/../test_lib.sh"

# The driver a pixel test plays on ($test_driver, for vlkd-publish --driver and "driverType"). With
# OSTRILO_TEST_DRIVER=opengl it is the default a document keeps (4, which falls back to OpenGL: here
# Mesa under Xvfb), the driver users get; otherwise Burning's Video, whose frames are the same bytes on
# every machine. Where the rasterisers differ, pixel_is allows OpenGL $pixel_tolerance per channel.
if [ "${OSTRILO_TEST_DRIVER:-burning}" = opengl ]; then
  test_driver=4
  pixel_tolerance=12
  # Mesa's modules are unloaded before a sanitizer build's leak check can name them, so the
  # suppressions cannot match their allocations: OpenGL runs go without the leak check.
  if [ "${OSTRILO_SANITIZED:-OFF}" = ON ]; then
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  fi
else
  test_driver=2
  pixel_tolerance=0
fi

start_xvfb() {
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  local number
  read -r -t 20 number <"$fifo" || { echo "Xvfb did not start" >&2; rm -f "$fifo"; return 1; }
  rm -f "$fifo"
  export DISPLAY=":$number"
  chain_exit_trap stop_xvfb
}

# Runs command $1 at exit after whatever the caller's EXIT trap already runs.
chain_exit_trap() {
  local previous
  previous=$(trap -p EXIT)
  previous=${previous#"trap -- "}
  previous=${previous%" EXIT"}
  eval "previous=${previous:-''}"
  trap "${previous:+$previous; }$1" EXIT
}

# Plays published presentation $1 in capture mode with the remaining arguments, within 120 s.
capture() {
  local program=$1
  shift
  timeout 120 "$program" "$@"
}

# Prints the colour of pixel ($2, $3) of PNG file $1 as r,g,b.
png_pixel() {
  convert "$1" -format '%[fx:int(255*p{'"$2"','"$3"'}.r)],%[fx:int(255*p{'"$2"','"$3"'}.g)],%[fx:int(255*p{'"$2"','"$3"'}.b)]' info:
}

# pixel_is FILE X Y R,G,B [TOLERANCE]: pixel (X, Y) of PNG file FILE has that colour, each channel within
# TOLERANCE ($pixel_tolerance by default: exact on Burning's Video). On a mismatch prints the colour found.
pixel_is() {
  local found tolerance=${5:-$pixel_tolerance}
  found=$(png_pixel "$1" "$2" "$3")
  local IFS=,
  local -a have want
  read -r -a have <<<"$found"
  read -r -a want <<<"$4"
  local i d
  for i in 0 1 2; do
    d=$((have[i] - want[i]))
    if [ "${d#-}" -gt "$tolerance" ]; then
      echo "$found"
      return 1
    fi
  done
}

# plays_on_opengl PROGRAM ARGS...: the program, run with ARGS, draws through a Mesa OpenGL driver (it
# loads a DRI module), not through a software fallback of the player's.
plays_on_opengl() {
  local loads
  loads=$(LD_DEBUG=files timeout 120 "$@" 2>&1 >/dev/null) || return 1
  grep -q "calling init: .*/dri/[a-z0-9_]*_dri\.so" <<<"$loads"
}

stop_xvfb() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
}

# Waits until a window whose name matches $1 exists and prints its id.
wait_for_window() {
  local id
  for _ in $(seq 1 100); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  echo "no window named '$1' appeared" >&2
  return 1
}

# Waits for child process $1 to end within $2 seconds and sets EXIT_CODE to its exit code, or to
# "timeout" (then the process is killed). Call it in the shell that started the process.
wait_for_exit() {
  EXIT_CODE=timeout
  for _ in $(seq 1 $(($2 * 10))); do
    if ! kill -0 "$1" 2>/dev/null; then
      set +e
      wait "$1"
      EXIT_CODE=$?
      set -e
      return 0
    fi
    sleep 0.1
  done
  kill "$1" 2>/dev/null || true
}

# quad A B C D: an OBJ quad through the four corners ("x y z"), given twice, once for each side, so
# that it shows, collides and is hit whichever way it is met.
quad() {
  cat <<EOF
v $1
v $2
v $3
v $4
vt 0 0
vt 1 0
vt 1 1
vt 0 1
f 1/1 2/2 3/3 4/4
f 4/4 3/3 2/2 1/1
EOF
}
