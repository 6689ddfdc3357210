#!/usr/bin/env bash
# Builds and runs the whole test suite, window and GPU tests under Xvfb with
# Mesa's software Vulkan driver. A failed test fails the suite at once: no rerun.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
build=${VSL_BUILD_DIR:-$root/build}
jobs=${VSL_TEST_JOBS:-$(nproc)}  # a shared machine runs several suites at once
source "$root/scripts/testenv.sh"

ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" "$@"
