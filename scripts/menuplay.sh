#!/usr/bin/env bash
# Builds the program and the menu player (address and undefined-behaviour
# sanitizers, in build-asan/; VSL_PLAY_SANITIZE=0 plain) and plays menu seeds
# for SECONDS of wall time, VSL_PLAY_JOBS (3) at a time: a seed is
# VSL_MENUPLAY_FRAMES (9000) shown frames of random presses drawn from the
# seed, mostly the menu keys, from the start screens on (odd seeds on a save
# with every level open, even ones on none), headless on the fast clock and
# recorded; the menus' quit starts the program again with the keys left.
# Seeds start at VSL_PLAY_SEED (else the clock's seconds). Each failing
# seed's keys, recordings, logs and faults are kept in one folder
# (VSL_PLAY_FINDINGS, else menufindings/ in the build folder) as SEED/.
# Ends with the share of seeds that reached each screen; fails when any seed
# failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/menuplay.sh SECONDS" >&2
  exit 2
fi
seconds=$1
build=$(realpath -m "${VSL_PLAY_BUILD_DIR:-$root/build-asan}")  # the player runs the program in other folders
bash "$root/scripts/setup.sh" >&2
opts=()
if [ "${VSL_PLAY_SANITIZE:-1}" = "1" ]; then opts+=(-DVSL_SANITIZE=ON); fi
cmake -S "$root" -B "$build" -G Ninja "${opts[@]}" >&2
cmake --build "$build" --target OpenVastrel menuplay vsl_fastclock >&2

out=$build/menuplayrun
findings=${VSL_PLAY_FINDINGS:-$build/menufindings}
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
  "$build/tests/menuplay" "$seconds" $((first + j)) "$jobs" "$out/job$j" "$findings" \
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
    echo "menuplay.sh: job $j ended early, see $log"
    status=1
    continue
  fi
  read -r p f < <(sed -n 's/^played \([0-9]*\), failed \([0-9]*\)$/\1 \2/p' "$log")
  played=$((played + p))
  failed=$((failed + f))
  grep -A20 ' FAILED ' "$log" | grep -E '^(seed |  )' || true
done
if [ "$played" -gt 0 ]; then
  echo "screens reached, share of $played seeds:"
  cat "$out"/logs/job*.log | sed -n 's/^seed [0-9]*: .* screens: //p' | tr ',' '\n' | sed 's/^ *//' |
    sort | uniq -c | sort -rn | awk -v n="$played" '{c = $1; $1 = ""; printf "  %5.1f %%%s\n", 100 * c / n, $0}'
  back=$(cat "$out"/logs/job*.log | grep -c '^seed .*, [1-9][0-9]* back to the menus)' || true)
  echo "  $back of $played seeds went back to the menus from a level"
fi
echo "$failed of $played seeds failed, kept in $findings"
echo "a kept seed plays again with: $build/tests/menuplay --seed SEED FOLDER"
exit $status
