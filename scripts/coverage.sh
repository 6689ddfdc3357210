#!/usr/bin/env bash
# Builds with gcc's coverage counters into build-coverage/ (or
# $VSL_COVERAGE_DIR), runs the test suite (arguments go to ctest, e.g.
# -R Pattern) and reports, per folder of src/, the lines and functions the
# whole suite reached and those the program's own runs reached, then the
# functions the program's runs never reach. A finder of what is not reached
# yet, not a gate: it fails only when the build or the report does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VSL_COVERAGE_DIR:-$root/build-coverage}
mkdir -p "$build"
build=$(cd "$build" && pwd)
program=$build/program-counters  # the program's runs' counters, the build's tree under it
report=$build/coverage.txt

bash "$root/scripts/setup.sh" >&2
cmake -S "$root" -B "$build" -G Ninja -DVSL_COVERAGE=ON >&2
cmake --build "$build" ${VSL_BUILD_TARGETS:+--target $VSL_BUILD_TARGETS} >&2

# Counters from an earlier run would add to this one's.
find "$build" -name '*.gcda' -delete
rm -rf "$program"
mkdir -p "$program"

# The whole-program tests and seeded play start the program through the
# tests' process runner, which hands it GCOV_PREFIX=$VSL_COVERAGE_PROGRAM: its
# counters land under that folder, at the build folder's whole path. (No
# GCOV_PREFIX_STRIP: without a prefix it would send every test's counters to
# its working folder.)
status=0
VSL_BUILD_DIR=$build VSL_BUILD_TARGETS=${VSL_BUILD_TARGETS:-} VSL_COVERAGE_PROGRAM=$program \
  bash "$root/scripts/test.sh" "$@" || status=$?

# gcov looks for the notes beside the counters.
tree=$program$build
(cd "$build" && find src -name '*.gcno' -print0) | while IFS= read -r -d '' notes; do
  if [ -f "$tree/${notes%.gcno}.gcda" ]; then cp "$build/$notes" "$tree/$notes"; fi
done

python3 - "$root" "$build" "$tree" >"$report" <<'EOF'
import json, os, subprocess, sys
from collections import defaultdict

root, build, program = sys.argv[1:4]
src = os.path.join(root, "src") + os.sep

def folder(path):
    parts = path[len(src):].split(os.sep)
    if len(parts) == 1:
        return "."
    return "/".join(parts[:2]) if parts[0] == "com" and len(parts) > 2 else parts[0]

def counters(tree):
    """(file, line) -> reached, (file, function) -> reached, for src/ only."""
    lines, funcs = {}, {}
    base = os.path.join(tree, "src")
    for dirpath, _, names in os.walk(base):
        # the notes, so that an object no run touched counts as unreached
        notes = [os.path.join(dirpath, n) for n in names if n.endswith(".gcno")]
        for gcno in notes:
            out = subprocess.run(["gcov", "--json-format", "--stdout", gcno], cwd=dirpath,
                                 capture_output=True, text=True).stdout
            for doc in out.splitlines():
                if not doc.startswith("{"):
                    continue
                data = json.loads(doc)
                cwd = data.get("current_working_directory", dirpath)
                for f in data["files"]:
                    path = os.path.normpath(os.path.join(cwd, f["file"]))
                    if not path.startswith(src):
                        continue
                    for l in f["lines"]:
                        key = (path, l["line_number"])
                        lines[key] = lines.get(key, False) or l["count"] > 0
                    for fn in f["functions"]:
                        key = (path, fn.get("demangled_name", fn["name"]), fn["start_line"])
                        funcs[key] = funcs.get(key, False) or fn["execution_count"] > 0
    return lines, funcs

suite_l, suite_f = counters(build)
prog_l, prog_f = counters(program)
# the whole suite: the tests' counters and the program's together
for k, v in prog_l.items():
    suite_l[k] = suite_l.get(k, False) or v
for k, v in prog_f.items():
    suite_f[k] = suite_f.get(k, False) or v

def table(d):
    t = defaultdict(lambda: [0, 0])
    for k, v in d.items():
        t[folder(k[0])][0] += 1
        t[folder(k[0])][1] += v
    return t

sl, sf, pl, pf = table(suite_l), table(suite_f), table(prog_l), table(prog_f)
def pct(a, b):
    return "%5.1f%%" % (100.0 * a / b) if b else "    -"
print("%-14s %22s %22s %22s %22s" % ("folder", "suite lines", "suite functions", "program lines", "program functions"))
tot = [0] * 8
for name in sorted(sl):
    row = [sl[name][1], sl[name][0], sf[name][1], sf[name][0], 0, sl[name][0], 0, sf[name][0]]
    # the program's share of every line the suite knows of
    row[4] = sum(1 for k, v in prog_l.items() if v and folder(k[0]) == name)
    row[6] = sum(1 for k, v in prog_f.items() if v and folder(k[0]) == name)
    tot = [a + b for a, b in zip(tot, row)]
    print("%-14s %7d/%7d %s %7d/%7d %s %7d/%7d %s %7d/%7d %s" % (
        name, row[0], row[1], pct(row[0], row[1]), row[2], row[3], pct(row[2], row[3]),
        row[4], row[5], pct(row[4], row[5]), row[6], row[7], pct(row[6], row[7])))
print("%-14s %7d/%7d %s %7d/%7d %s %7d/%7d %s %7d/%7d %s" % (
    "all", tot[0], tot[1], pct(tot[0], tot[1]), tot[2], tot[3], pct(tot[2], tot[3]),
    tot[4], tot[5], pct(tot[4], tot[5]), tot[6], tot[7], pct(tot[6], tot[7])))
print()
print("functions the program's runs never reach (file:line function; * the suite reaches it):")
for (path, name, line), v in sorted(suite_f.items()):
    if not prog_f.get((path, name, line), False):
        print("%s:%d %s%s" % (path[len(src):], line, name, " *" if v else ""))
EOF
sed -n '1,/^$/p' "$report"
echo "coverage.sh: the whole report, with the functions never reached, is $report"
if [ "$status" -ne 0 ]; then echo "coverage.sh: the suite failed (exit $status); the figures cover the tests that ran" >&2; fi
