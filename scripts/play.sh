#!/usr/bin/env bash
# Builds the program and the seeded player (address and undefined-behaviour
# sanitizers, in build-asan/; VSL_PLAY_SANITIZE=0 plain) and plays seeds for SECONDS of wall time,
# VSL_PLAY_JOBS (3) at a time: a seed is a free ride of VSL_PLAY_GAME_SECONDS
# (180) of game time on level seed % 12, driven by random riding keys drawn
# from the seed (on the ride level, half the seeds take its line first), on
# the fast clock and headless, then replayed from its
# recording. Seeds start at VSL_PLAY_SEED (else the clock's seconds), so
# every run plays new ones. Each failing seed's keys, recording, logs, hash
# files and faults are kept in one folder (VSL_PLAY_FINDINGS, else findings/
# in the build folder) as LEVEL-SEED/; fails when any seed failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/play.sh SECONDS" >&2
  exit 2
fi
seconds=$1
build=$(realpath -m "${VSL_PLAY_BUILD_DIR:-$root/build-asan}")  # the player runs the program in other folders
# only what a play runs: the program, the player and the preloaded clock
bash "$root/scripts/setup.sh" >&2
opts=()
if [ "${VSL_PLAY_SANITIZE:-1}" = "1" ]; then opts+=(-DVSL_SANITIZE=ON); fi
cmake -S "$root" -B "$build" -G Ninja "${opts[@]}" >&2
cmake --build "$build" --target OpenVastrel seededplay vsl_fastclock >&2

out=$build/playrun
findings=${VSL_PLAY_FINDINGS:-$build/findings}
jobs=${VSL_PLAY_JOBS:-3}
first=${VSL_PLAY_SEED:-$(date +%s)}
rm -rf "$out"
mkdir -p "$out/logs" "$findings"
findings=$(cd "$findings" && pwd)

# A sanitizer report ends the program at once, so that its seed is kept.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

pids=()
for ((j = 0; j < jobs; j++)); do
  "$build/tests/seededplay" "$seconds" $((first + j)) "$jobs" "$out/job$j" "$findings" \
    >"$out/logs/job$j.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

played=0
failed=0
for ((j = 0; j < jobs; j++)); do
  log=$out/logs/job$j.log
  if ! grep -q '^played ' "$log"; then
    echo "play.sh: job $j ended early, see $log"
    status=1
    continue
  fi
  read -r p f < <(sed -n 's/^played \([0-9]*\), failed \([0-9]*\)$/\1 \2/p' "$log")
  played=$((played + p))
  failed=$((failed + f))
  grep -A20 ' FAILED ' "$log" | grep -E '^(seed |  )' || true
done
echo "$failed of $played seeds failed, kept in $findings"
echo "a kept seed plays again with: $build/tests/seededplay --seed SEED LEVEL FOLDER"
exit $status
