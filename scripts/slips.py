"""Planted slips: each change of a change file applied alone to a copy of the
sources, rebuilt incrementally and tested; the report says which test caught
it, or that it survived. Run through scripts/slips.sh, which holds the usage.

The work tree's own files are only read: every change is made in a slot's
copy of the sources (SLOTS/slotN/), whose build folder beside it is reused
from change to change, so that a change costs the rebuild of what it touches.
A slot's copy is brought back to the work tree's files before every change,
at the end and again at the next run's start, so an interrupted run leaves
nothing behind that a later run keeps.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time


class Change:
    def __init__(self, number, where, path, line, old, new, note, stages, exclude, targets):
        self.number = number      # its line in the change file
        self.where = where        # "file:line" of the change file
        self.path = path          # relative to the work tree
        self.line = line          # 0: the text is unique in the file
        self.old = old
        self.new = new
        self.note = note
        self.stages = stages      # ctest -R patterns, run in turn until one catches the change
        self.exclude = exclude
        self.targets = targets
        self.error = None
        self.offset = -1          # where old starts in the file's text

    def label(self):
        at = f"{self.path}:{self.line}" if self.line else self.path
        return f"#{self.number} {at} {show(self.old)} -> {show(self.new)}" + (f"  ({self.note})" if self.note else "")


def show(text):
    return "'" + text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n") + "'"


def unescape(field):
    out = []
    i = 0
    while i < len(field):
        c = field[i]
        if c == "\\" and i + 1 < len(field):
            n = field[i + 1]
            if n in "tn\\":
                out.append({"t": "\t", "n": "\n", "\\": "\\"}[n])
                i += 2
                continue
        out.append(c)
        i += 1
    return "".join(out)


def read_changes(name, stages, exclude, targets):
    """FILE[:LINE] TAB OLD TAB NEW [TAB NOTE] a line; '#' comments; '%R', '%R+',
    '%E' and '%targets' lines set the tests, the exclusion and the build
    targets of the changes after them (alone: back to the command line's)."""
    changes = []
    defaults = (list(stages), exclude, targets)
    with open(name, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if line.startswith("%"):
                word, _, rest = line[1:].partition(" ")
                rest = rest.strip()
                if word == "R":
                    stages = [rest] if rest else list(defaults[0])
                elif word == "R+":
                    stages = stages + [rest]
                elif word == "E":
                    exclude = rest or defaults[1]
                elif word == "targets":
                    targets = rest.split() or defaults[2]
                else:
                    sys.exit(f"{name}:{number}: unknown directive %{word}")
                continue
            fields = line.split("\t")
            if len(fields) < 3 or len(fields) > 4:
                sys.exit(f"{name}:{number}: want FILE[:LINE] TAB OLD TAB NEW [TAB NOTE], got {len(fields)} fields")
            m = re.fullmatch(r"(.+?)(?::(\d+))?", fields[0])
            path, at = m.group(1), int(m.group(2) or 0)
            old, new = unescape(fields[1]), unescape(fields[2])
            note = fields[3] if len(fields) == 4 else ""
            changes.append(Change(number, f"{name}:{number}", path, at, old, new, note, list(stages), exclude, targets))
    return changes


def locate(change, root):
    """Sets change.offset, or change.error when the text is not where it is said to be."""
    full = os.path.join(root, change.path)
    if not os.path.isfile(full):
        change.error = "no such file"
        return
    if change.old == change.new or not change.old:
        change.error = "empty or unchanged text"
        return
    with open(full, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    hits = [m.start() for m in re.finditer(re.escape(change.old), text)]
    if change.line:
        starts = [0] + [m.end() for m in re.finditer("\n", text)]
        if change.line > len(starts):
            change.error = "no such line"
            return
        lo = starts[change.line - 1]
        hi = starts[change.line] if change.line < len(starts) else len(text) + 1
        hits = [h for h in hits if lo <= h < hi]
        where = f"on line {change.line}"
    else:
        where = "in the file"
    if len(hits) != 1:
        change.error = f"text found {len(hits)} times {where}"
        return
    change.offset = hits[0]


def source_files(root):
    out = subprocess.run(["git", "-C", root, "ls-files", "-z", "-co", "--exclude-standard"],
                         check=True, capture_output=True).stdout
    return [p for p in out.decode("utf-8", "surrogateescape").split("\0")
            if p and os.path.isfile(os.path.join(root, p))]


def same_file(a, b):
    try:
        if os.path.getsize(a) != os.path.getsize(b):
            return False
        with open(a, "rb") as fa, open(b, "rb") as fb:
            return fa.read() == fb.read()
    except OSError:
        return False


def sync(root, files, dest):
    """Makes dest hold exactly the work tree's files, touching only those that differ."""
    wanted = set(files)
    for rel in files:
        src, dst = os.path.join(root, rel), os.path.join(dest, rel)
        if not same_file(src, dst):
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copyfile(src, dst)
            shutil.copymode(src, dst)
    for dirpath, dirnames, filenames in os.walk(dest):
        for fn in filenames:
            rel = os.path.relpath(os.path.join(dirpath, fn), dest)
            if rel not in wanted:
                os.remove(os.path.join(dirpath, fn))


class Slot:
    def __init__(self, index, base, root, files, args):
        self.index = index
        self.dir = os.path.join(base, f"slot{index}")
        self.src = self.dir                       # the sources' copy, with build/ beside them
        self.build = os.path.join(self.dir, "build")
        self.root = root
        self.files = files
        self.args = args
        self.log = os.path.join(base, f"slot{index}.log")
        self.changed = None                       # (path, original bytes) while a change is in
        self.proc = None

    def prepare(self):
        os.makedirs(self.dir, exist_ok=True)
        keep = os.path.join(self.dir, "build")
        # the build folder is not one of the sources: keep it out of the sync's removal
        tmp = None
        if os.path.isdir(keep):
            tmp = self.dir + ".build"
            if os.path.exists(tmp):
                shutil.rmtree(tmp)
            os.rename(keep, tmp)
        sync(self.root, self.files, self.dir)
        if tmp:
            os.rename(tmp, keep)
        if not os.path.isfile(os.path.join(self.build, "build.ninja")):
            rc = self.run(["cmake", "-S", self.src, "-B", self.build, "-G", "Ninja"], self.build_env(), "configure")
            if rc != 0:
                sys.exit(f"slot {self.index}: cmake failed, see {self.log}")

    def run(self, cmd, env, what, timeout=None):
        with open(self.log, "a") as log:
            log.write(f"\n=== {what}: {' '.join(cmd)}\n")
            log.flush()
            self.proc = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, env=env,
                                         start_new_session=True)
            try:
                return self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait()
                return -1
            finally:
                self.proc = None

    def stop(self):
        p = self.proc
        if p is not None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass

    def restore(self):
        if self.changed:
            path, data = self.changed
            with open(path, "wb") as f:
                f.write(data)
            self.changed = None

    def apply(self, change):
        path = os.path.join(self.src, change.path)
        with open(path, "rb") as f:
            data = f.read()
        text = data.decode("utf-8", "surrogateescape")
        if text[change.offset:change.offset + len(change.old)] != change.old:
            return "the slot's copy differs from the work tree"
        self.changed = (path, data)
        text = text[:change.offset] + change.new + text[change.offset + len(change.old):]
        with open(path, "wb") as f:
            f.write(text.encode("utf-8", "surrogateescape"))
        return None

    def build_env(self):
        # paths relative to the slot, so that a new slot (or one moved) finds
        # the other slots' objects in ccache instead of compiling everything
        env = dict(os.environ)
        env.setdefault("CCACHE_BASEDIR", self.dir)
        env.setdefault("CCACHE_NOHASHDIR", "1")
        return env

    def build_targets(self, targets):
        cmd = ["ninja", "-C", self.build, f"-j{self.args.build_jobs}"] + list(targets or [])
        return self.run(cmd, self.build_env(), "build")

    def test(self, pattern, exclude, what):
        # the environment and the X server are slips.sh's (scripts/testenv.sh)
        env = dict(os.environ)
        cmd = ["ctest", "--test-dir", self.build, "--output-on-failure", "--no-tests=error",
               "-j", str(self.args.test_jobs)]
        if pattern:
            cmd += ["-R", pattern]
        if exclude:
            cmd += ["-E", exclude]
        if self.args.first:
            cmd += ["--stop-on-failure"]
        if self.args.timeout:
            cmd += ["--timeout", str(self.args.timeout)]
        start = os.path.getsize(self.log) if os.path.exists(self.log) else 0
        rc = self.run(cmd, env, what)
        with open(self.log, encoding="utf-8", errors="replace") as f:
            f.seek(start)
            out = f.read()
        failed = []
        tail = out.split("The following tests FAILED:", 1)
        if len(tail) == 2:
            for line in tail[1].splitlines():
                m = re.match(r"\s*\d+\s+-\s+(\S+)\s+\((.*)\)\s*$", line)
                if m:
                    failed.append(m.group(1) + ("" if m.group(2) == "Failed" else f" ({m.group(2)})"))
        ran = re.search(r"tests passed, (\d+) tests failed out of (\d+)", out)
        total = int(ran.group(2)) if ran else 0
        if rc != 0 and not failed:
            failed.append("(the test run failed: see " + self.log + ")")
        return failed, total


def main():
    p = argparse.ArgumentParser(prog="slips.sh")
    p.add_argument("changes")
    p.add_argument("-R", dest="stages", action="append", default=[])
    p.add_argument("-E", dest="exclude", default="")
    p.add_argument("-t", "--targets", default="")
    p.add_argument("-j", "--jobs", type=int, default=1)
    p.add_argument("--build-jobs", type=int, default=0)
    p.add_argument("--test-jobs", type=int, default=0)
    p.add_argument("--first", action="store_true")
    p.add_argument("--timeout", type=int, default=0)
    p.add_argument("--only", default="")
    p.add_argument("--no-baseline", action="store_true")
    p.add_argument("--dir", default="")
    p.add_argument("-o", "--output", default="")
    args = p.parse_args()
    root = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    share = max(1, 3 // max(1, args.jobs))
    args.build_jobs = args.build_jobs or share
    args.test_jobs = args.test_jobs or share
    base = os.path.realpath(args.dir or os.path.join(root, "build-slips"))
    if base == root or not base.startswith("/"):
        sys.exit("slips: the slots' folder must not be the work tree")

    changes = read_changes(args.changes, args.stages or [""], args.exclude, args.targets.split())
    if args.only:
        keep = set()
        for part in args.only.split(","):
            a, _, b = part.partition("-")
            keep.update(range(int(a), int(b or a) + 1))
        changes = [c for c in changes if c.number in keep]
    for c in changes:
        locate(c, root)
    bad = [c for c in changes if c.error]
    for c in bad:
        print(f"{c.where}: {c.error}: {c.label()}", file=sys.stderr)
    todo = [c for c in changes if not c.error]
    if not todo:
        sys.exit("slips: no change to plant")

    os.makedirs(base, exist_ok=True)
    files = source_files(root)
    slots = [Slot(i, base, root, files, args) for i in range(max(1, args.jobs))]
    for s in slots:
        if os.path.exists(s.log):
            os.remove(s.log)

    results = {}
    lock = threading.Lock()
    stopping = threading.Event()
    report = open(args.output, "w") if args.output else None

    def say(text):
        with lock:
            print(text, flush=True)
            if report:
                report.write(text + "\n")
                report.flush()

    def on_signal(signum, frame):
        stopping.set()
        for s in slots:
            s.stop()
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)

    queue = list(todo)

    def worker(slot):
        try:
            slot.prepare()
            if not args.no_baseline:
                # every pattern the changes use must pass before anything is planted
                seen = []
                for c, pattern in [(c, pat) for c in todo for pat in c.stages]:
                    key = (pattern, c.exclude, tuple(c.targets))
                    if key in seen:
                        continue
                    seen.append(key)
                    if slot.build_targets(c.targets) != 0:
                        say(f"slot {slot.index}: the unchanged sources do not build, see {slot.log}")
                        stopping.set()
                        return
                    if slot.index != 0:
                        break  # the first slot checks every pattern; the others only build
                    failed, total = slot.test(pattern, c.exclude, "baseline")
                    if failed or total == 0:
                        say(f"slot {slot.index}: baseline -R '{pattern}' fails ({', '.join(failed) or 'no tests'}): nothing planted")
                        stopping.set()
                        return
            while not stopping.is_set():
                with lock:
                    if not queue:
                        return
                    c = queue.pop(0)
                slot.restore()
                err = slot.apply(c)
                if err:
                    results[c.number] = ("bad", err)
                    say(f"BAD       {c.label()}: {err}")
                    continue
                t0 = time.time()
                if slot.build_targets(c.targets) != 0:
                    if stopping.is_set():
                        return
                    results[c.number] = ("nobuild", "")
                    say(f"NO BUILD  {c.label()}")
                    continue
                failed, total = [], 0
                for stage, pattern in enumerate(c.stages):
                    failed, n = slot.test(pattern, c.exclude, c.label())
                    total += n
                    if failed or stopping.is_set():
                        break
                if stopping.is_set():
                    return
                secs = int(time.time() - t0)
                if failed:
                    results[c.number] = ("caught", failed)
                    at = f" (stage {stage + 1})" if len(c.stages) > 1 else ""
                    say(f"CAUGHT    {c.label()}  by {', '.join(failed[:6])}{' ...' if len(failed) > 6 else ''}{at}  [{secs} s]")
                else:
                    results[c.number] = ("survived", total)
                    shown = " then ".join(f"-R '{p}'" if p else "all" for p in c.stages)
                    say(f"SURVIVED  {c.label()}  ({total} tests: {shown})  [{secs} s]")
        finally:
            slot.restore()

    threads = [threading.Thread(target=worker, args=(s,)) for s in slots]
    for t in threads:
        t.start()
    for t in threads:
        while t.is_alive():
            t.join(0.5)
    # the slots' copies are left as the work tree's files (the build folders stay for the next run)
    for s in slots:
        s.restore()

    kinds = [r[0] for r in results.values()]
    summary = (f"planted {len(results)}: caught {kinds.count('caught')}, survived {kinds.count('survived')}, "
               f"did not build {kinds.count('nobuild')}, bad {kinds.count('bad') + len(bad)}"
               + (f", not run {len(todo) - len(results)}" if len(results) < len(todo) else ""))
    say(summary)
    survivors = [c for c in todo if results.get(c.number, ("",))[0] == "survived"]
    if survivors:
        say("survivors:")
        for c in survivors:
            say(f"  {c.label()}")
    if report:
        report.close()
    sys.exit(1 if stopping.is_set() and len(results) < len(todo) else 0)


if __name__ == "__main__":
    main()
