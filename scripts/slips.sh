#!/usr/bin/env bash
# Planted slips: applies each change of a change file alone to a copy of the
# sources, rebuilds it incrementally, runs the tests and says which test
# caught the change, or that it survived.
#
#   scripts/slips.sh [options] CHANGES
#
# CHANGES has a change a line, tab-separated:
#   FILE[:LINE] <TAB> OLD <TAB> NEW [<TAB> NOTE]
# FILE is relative to the work tree; OLD must occur exactly once in the file,
# or, with :LINE, exactly once starting on that line; \t, \n and \\ in OLD and
# NEW stand for a tab, a line end and a backslash. Lines starting with # are
# comments. "%R PATTERN" (a further stage: "%R+ PATTERN"), "%E PATTERN" and
# "%targets T..." set the tests (ctest -R, -E) and the build targets of the
# changes below them; alone, they go back to the command line's.
#
# Options:
#   -R PATTERN              the tests run for each change (default: all);
#                           given again, a further stage, run only when the
#                           stages before it caught nothing
#   -E PATTERN              tests left out
#   -t "TARGETS"            build only these targets (default: all)
#   -j N                    N slots at once (default 1); they share 3 jobs
#   --build-jobs N, --test-jobs N   override a slot's share
#   --first                 end a change's tests at the first failure
#   --timeout SECONDS       ctest's time limit for each test
#   --only 3,7-9            only the changes on these lines of CHANGES
#   --no-baseline           skip checking that the unchanged sources pass
#   --dir DIR               the slots' folder (default build-slips/)
#   -o FILE                 the report to FILE as well
#
# Each slot is a copy of the work tree's files (tracked and untracked, not
# ignored) with its build folder beside it, kept between runs; the work tree
# itself is never written. Slot N's build and test output goes to
# DIR/slotN.log. The exit code is 0 when every change was run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
  sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0" >&2
  exit 2
fi
bash "$root/scripts/setup.sh" >&2
source "$root/scripts/testenv.sh"  # one X server for every change's tests
python3 "$root/scripts/slips.py" "$@"
