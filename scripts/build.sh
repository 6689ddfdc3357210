#!/usr/bin/env bash
# Installs the dependencies and builds into build/ (or $VSL_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" >&2
build=${VSL_BUILD_DIR:-$root/build}
opts=()
if [ "${VSL_SANITIZE:-0}" = "1" ]; then opts+=(-DVSL_SANITIZE=ON); fi
if [ "${VSL_FUZZ:-0}" = "1" ]; then opts+=(-DVSL_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++); fi
cmake -S "$root" -B "$build" -G Ninja "${opts[@]}" >&2
if [ "${VSL_FUZZ:-0}" = "1" ]; then
  cmake --build "$build" --target fuzzers >&2
else
  # VSL_BUILD_TARGETS: only these targets (e.g. a coverage run of a few tests)
  cmake --build "$build" ${VSL_BUILD_TARGETS:+--target $VSL_BUILD_TARGETS} >&2
fi
