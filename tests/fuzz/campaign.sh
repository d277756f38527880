#!/usr/bin/env bash
# A long fuzzing campaign by hand, at the lowest priority and one target at a time: each target named
# (all of them by default) runs RUNS executions from its seed corpus, which grows in WORK/corpus/NAME,
# with findings in WORK/findings/NAME and the whole output in WORK/NAME.log. Prints each target's
# executions, executions per second, coverage and features as libFuzzer's last lines give them.
#
#   tests/fuzz/campaign.sh BIN_DIR WORK RUNS [TARGET...]
#
# MAX_TIME, in seconds, ends each target's run sooner when set. MAX_LEN caps the size of the inputs libFuzzer makes (default 8192 bytes: small documents run many
# times faster than the largest seeds, which are still read whole). A finding is fixed, then its
# input is kept in tests/fuzz/regressions/NAME, which every test run replays.
set -uo pipefail
if [ $# -lt 3 ]; then
  echo "usage: campaign.sh BIN_DIR WORK RUNS [TARGET...]" >&2
  exit 2
fi
bin=$(cd "$1" && pwd)
work=$2
runs=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(document document_trailer mesh_record skinned_mesh_record material_record node_record
    behaviour_record action_record scene_description squirrel_compile image script assimp_import sound events
    pack)
fi
# Short allocation stacks keep ASan's bookkeeping cheap; replay a finding for its whole stack.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:malloc_context_size=4}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/../lsan.supp:print_suppressions=0}
for name in "${targets[@]}"; do
  mkdir -p "$work/corpus/$name" "$work/findings/$name"
  cp -n "$here/corpus/$name/"* "$work/corpus/$name/" 2>/dev/null || true
  nice -n 19 "$bin/${name}_fuzzer" -runs="$runs" -max_len="${MAX_LEN:-8192}" -print_final_stats=1 \
    -max_total_time="${MAX_TIME:-0}" \
    -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -artifact_prefix="$work/findings/$name/" \
    "$work/corpus/$name" >"$work/$name.log" 2>&1
  status=$?
  last=$(grep -E '^#[0-9]+' "$work/$name.log" | tail -n 1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$name.log")
  peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$work/$name.log")
  cov=$(echo "$last" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$last" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
  echo "$name: status $status, ${execs:-?} runs, ${speed:-?} exec/s, cov ${cov:-?}, ft ${ft:-?}," \
    "peak RSS ${peak:-?} MB, findings $(ls "$work/findings/$name" | wc -l)"
done
