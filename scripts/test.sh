#!/usr/bin/env bash
# Builds and runs the whole test suite, window and GPU tests under Xvfb with
# Mesa's software Vulkan driver.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
build=${VSL_BUILD_DIR:-$root/build}
export SDL_AUDIODRIVER=dummy
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
icd=$(ls /usr/share/vulkan/icd.d/lvp_icd*.json 2>/dev/null | head -n1 || true)
if [ -n "$icd" ]; then export VK_ICD_FILENAMES="$icd" VK_DRIVER_FILES="$icd"; fi
jobs=$(nproc)
# A window or GPU test can lose its X connection on a crowded machine: a test
# that fails is run again (up to three times) before the suite fails.
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error --repeat until-pass:3 -j "$jobs" "$@"
