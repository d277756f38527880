# The opening and closing every shell test shares. Source it, then call begin_test before anything
# that adds to the EXIT trap (start_xvfb chains onto it).

# begin_test [--keep-going]: makes the work folder $work, removed at exit, and zeroes the counts.
# Without --keep-going the first fail ends the test; with it, fail counts and the test goes on.
begin_test() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  passed=0
  failed=0
  if [ "${1:-}" = --keep-going ]; then
    fail() {
      echo "FAIL: $*"
      failed=$((failed + 1))
    }
  else
    fail() {
      echo "FAIL: $*"
      echo "$passed passed, 1 failed"
      exit 1
    }
  fi
}

# Counts a check that passed.
ok() { passed=$((passed + 1)); }

# Prints the counts; its status is the test's: non-zero when a check failed.
finish_test() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
