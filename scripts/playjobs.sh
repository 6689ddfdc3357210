# The body scripts/play.sh and scripts/menuplay.sh share, sourced with
# PLAYER (the player tool's name) and OUTNAME and FINDNAME (its run and
# findings folders in the build folder) set: builds the program, the player
# and the preloaded clock, runs VSL_PLAY_JOBS players for SECONDS of wall time
# and sums their "played N, failed M" lines into $played, $failed and $status.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/$(basename "$0") SECONDS" >&2
  exit 2
fi
seconds=$1
build=$(realpath -m "${VSL_PLAY_BUILD_DIR:-$root/build-asan}")  # the player runs the program in other folders
# only what a play runs: the program, the player and the preloaded clock
bash "$root/scripts/setup.sh" >&2
opts=()
if [ "${VSL_PLAY_SANITIZE:-1}" = "1" ]; then opts+=(-DVSL_SANITIZE=ON); fi
cmake -S "$root" -B "$build" -G Ninja "${opts[@]}" >&2
cmake --build "$build" --target OpenVastrel "$PLAYER" vsl_fastclock >&2

out=$build/$OUTNAME
findings=${VSL_PLAY_FINDINGS:-$build/$FINDNAME}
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
  "$build/tests/$PLAYER" "$seconds" $((first + j)) "$jobs" "$out/job$j" "$findings" \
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
    echo "$(basename "$0"): job $j ended early, see $log"
    status=1
    continue
  fi
  read -r p f < <(sed -n 's/^played \([0-9]*\), failed \([0-9]*\)$/\1 \2/p' "$log")
  played=$((played + p))
  failed=$((failed + f))
  grep -A20 ' FAILED ' "$log" | grep -E '^(seed |  )' || true
done
