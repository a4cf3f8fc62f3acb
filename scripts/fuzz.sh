#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for SECONDS each (default 60).
# Usage: scripts/fuzz.sh [SECONDS]
#
# Each target starts from its seed corpus and its past findings, copied to a
# working folder under build/fuzz/runs so the repository's corpus stays as it
# is. Any finding (crash, sanitizer report, time-out, memory limit) fails the
# script, naming the target and the input that caused it; the input joins
# fuzz/regressions/<target>/ once the fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2; }

targets=(fuzz_device_replies fuzz_dlr1_frames fuzz_card_state fuzz_secure_keys fuzz_station_files)

cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"

runs=build/fuzz/runs

# One target: its working corpus, its run, and a summary and a status file
# that the report below reads.
run_target() {
  local target=$1 work=$runs/$1 began=$SECONDS
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/findings"
  cp fuzz/corpus/"$target"/* "$work/corpus/"
  if compgen -G "fuzz/regressions/$target/*" >/dev/null; then cp fuzz/regressions/"$target"/* "$work/corpus/"; fi
  # Inputs stay small, so each run is quick; -timeout catches a call that
  # does not return.
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      build/fuzz/fuzz/"$target" "$work/corpus" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -artifact_prefix="$work/findings/" -print_final_stats=1 >"$work/log" 2>&1; then
    echo "== $target: no finding ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$') runs in $((SECONDS - began)) s)" >"$work/summary"
    echo ok >"$work/status"
  else
    {
      echo "== $target: FINDING after $((SECONDS - began)) s"
      grep -E "ERROR: |SUMMARY: |runtime error:|Test unit written to" "$work/log" | head -20 || tail -20 "$work/log"
      for artifact in "$work"/findings/*; do [[ -e "$artifact" ]] && echo "   input: $artifact"; done
    } >"$work/summary"
    echo failed >"$work/status"
  fi
}

# As many targets at a time as there are cores: each fuzzer uses one.
echo "== ${#targets[@]} targets, ${seconds} s each, $(nproc) at a time"
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
  run_target "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
  cat "$runs/$target/summary" 2>/dev/null || echo "== $target: did not report"
  [[ "$(cat "$runs/$target/status" 2>/dev/null)" == ok ]] || failed+=("$target")
done

if ((${#failed[@]})); then
  echo "fuzzing found faults in: ${failed[*]} (logs and inputs under $runs)"
  exit 1
fi
echo "fuzzing found nothing in ${#targets[@]} targets"
