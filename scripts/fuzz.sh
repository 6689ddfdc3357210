#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour
# sanitizers, leak detection on) and runs every target registered in
# tests/fuzz/CMakeLists.txt for SECONDS each, VSL_FUZZ_JOBS (3) at a time,
# on its seed corpus. SECONDS 0 runs each target over its seeds only.
# Findings go into one folder (VSL_FUZZ_FINDINGS, else findings/ in the
# build folder), named after their target; new inputs into corpus/ there, so
# that the seed folders stay as they are. Prints a table of target,
# executions, findings and slow inputs; fails when there is any finding (a
# crash, leak, timeout or running out of memory), any input slower than
# VSL_FUZZ_SLOW seconds (3: no input of a few kilobytes may take seconds,
# sanitizers and a shared machine included), or any target that did not run
# its seeds (no statistics, "no interesting inputs", a nonzero exit).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh SECONDS" >&2
  exit 2
fi
seconds=$1
slow=${VSL_FUZZ_SLOW:-3}
build=${VSL_FUZZ_BUILD_DIR:-${VSL_BUILD_DIR:-$root/build-fuzz}}
VSL_FUZZ=1 VSL_BUILD_DIR="$build" bash "$root/scripts/build.sh"

out=$build/fuzzrun
findings=${VSL_FUZZ_FINDINGS:-$build/findings}
rm -rf "$out"
mkdir -p "$out/logs" "$out/stats" "$findings"
touch "$out/started"  # what the folder held before is not counted
findings=$(cd "$findings" && pwd)
targets=$(sed -n 's/^vsl_fuzz_target(\([a-z0-9_]*\).*/\1/p' "$root/tests/fuzz/CMakeLists.txt")
if [ -z "$targets" ]; then echo "fuzz.sh: no targets in tests/fuzz/CMakeLists.txt" >&2; exit 1; fi

# The sanitizers stop at the first error, so that libFuzzer keeps the input.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy

run_one() {
  local name=$1 corpus
  corpus=$out/corpus/$name
  mkdir -p "$corpus"
  local when=(-max_total_time="$seconds")
  if [ "$seconds" = 0 ]; then when=(-runs=0); fi
  # Started in the seed folder's parent with relative paths, as a developer would.
  (cd "$root/tests/fuzz" &&
   "$build/tests/fuzz/fuzz_$name" "${when[@]}" -timeout=60 -report_slow_units="$slow" -rss_limit_mb=4096 -print_final_stats=1 \
     -artifact_prefix="$findings/$name-" "$corpus" "corpus/$name") >"$out/logs/$name.log" 2>&1
  echo $? >"$out/stats/$name.rc"
}
export -f run_one
export root build out findings seconds slow
printf '%s\n' $targets | xargs -P "${VSL_FUZZ_JOBS:-3}" -I{} bash -c 'run_one {}'

# libFuzzer times a target's first input with its start-up: a slow unit is
# run again twice in one process, and counts when the second, warm run is
# slower than the bound too.
warm_ms() {
  (cd "$root/tests/fuzz" && "$build/tests/fuzz/fuzz_$1" -timeout=60 -rss_limit_mb=4096 "$2" "$2" 2>&1) |
    sed -n 's/^Executed .* in \([0-9]*\) ms$/\1/p' | tail -n1
}

status=0
total=0
failed=0
printf '%-14s %12s %9s %5s\n' target executions findings slow
for name in $targets; do
  log=$out/logs/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  found=$(find "$findings" -maxdepth 1 -name "$name-*" ! -name "$name-slow-unit-*" -newer "$out/started" | wc -l)
  slowest=0
  for unit in $(find "$findings" -maxdepth 1 -name "$name-slow-unit-*" -newer "$out/started"); do
    ms=$(warm_ms "$name" "$unit")
    if [ -z "$ms" ] || [ "$ms" -gt $((slow * 1000)) ]; then
      slowest=$((slowest + 1))
    else
      rm -f "$unit"
    fi
  done
  rc=$(cat "$out/stats/$name.rc")
  note=
  # seeds that ran leave a corpus behind them at INITED; none (the seeds not
  # found, or not one of them reaching the code) is a target that did not run
  if [ -z "$runs" ] || grep -q "no interesting inputs were found" "$log" ||
     ! grep -q "INITED .*corp: [1-9]" "$log"; then
    note="  (did not run its seeds, see $log)"
  elif [ "$rc" != 0 ] && [ "$found" = 0 ]; then
    note="  (exit $rc, see $log)"
  fi
  if [ -n "$note" ] || [ "$rc" != 0 ] || [ "$found" != 0 ] || [ "$slowest" != 0 ]; then
    status=1
    failed=$((failed + 1))
  fi
  total=$((total + found + slowest))
  printf '%-14s %12s %9s %5s%s\n' "$name" "${runs:-?}" "$found" "$slowest" "$note"
done
count=$(printf '%s\n' $targets | wc -l)
echo "$total findings in $findings (slow: over $slow s)"
echo "fuzz: $((count - failed)) passed, $failed failed"
exit $status
