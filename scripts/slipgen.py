#!/usr/bin/env python3
"""Candidate changes for scripts/slips.sh, drawn from a text's numbers.

    scripts/slipgen.py [--text FILE --from LINE --to LINE]... [--all] [--max N] SOURCES...

Reads the numbers a stretch of text gives (--text with a line range; several
stretches add up) and writes to stdout, in slips.sh's format, up to --max
(3) changes a source line for each line that carries one of those numbers:
the number moved by a step (an integer by one, a hex mask by its lowest bit,
a float by a thousandth), and the line's comparison turned the other way
round its edge (< and <=, > and >=, == and !=). With --all every numeric
literal counts, not only the text's. Comments, strings, static_assert and
preprocessor lines are left alone; so are 0 and 1, which are everywhere.
"""
import argparse
import re
import sys

NUM_CODE = re.compile(r"(?<![\w.])(0[xX][0-9A-Fa-f]+|\d+\.\d*(?:[eE][-+]?\d+)?|\.\d+(?:[eE][-+]?\d+)?|\d+(?:[eE][-+]?\d+)?)([uUlLfF]*)(?![\w.])")
NUM_TEXT = re.compile(r"(?<![\w.])(0x[0-9A-Fa-f]+|\d[\d,]*\.\d+|\d[\d,]*)(?![\w])")
CMP = re.compile(r"(?<![<>=!&|+\-*/%^])(<=|>=|==|!=|<|>)(?![<>=])")
SWAP = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}


def value(tok):
    t = tok.replace(",", "")
    try:
        if t.lower().startswith("0x"):
            return int(t, 16)
        if re.fullmatch(r"\d+", t):
            return int(t)
        return float(t)
    except ValueError:
        return None


def text_numbers(path, lo, hi):
    out = set()
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")[lo - 1:hi]
    for line in lines:
        line = re.sub(r"^\s*(?:\d+\.|[-*])\s+", "", line)        # list markers
        line = re.sub(r"\bParts? \d+\.\d+", "", line)             # references to other sections
        line = re.sub(r"\bp\d:\d+", "", line)
        for m in NUM_TEXT.finditer(line):
            v = value(m.group(1))
            if v is not None:
                out.add(v)
                if isinstance(v, float) and v.is_integer():
                    out.add(int(v))
    return out


def strip(line):
    """The line with comments and string or character literals blanked (same length)."""
    out = []
    i, n = 0, len(line)
    while i < n:
        c = line[i]
        if line.startswith("//", i):
            out.append(" " * (n - i))
            break
        if c in "\"'":
            j = i + 1
            while j < n and line[j] != c:
                j += 2 if line[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out)[:n]


def step(tok, suffix):
    v = value(tok)
    if isinstance(v, int):
        if tok.lower().startswith("0x"):
            low = v & -v
            w = v ^ low if v & (v - 1) else v << 1
            return f"0x{w:X}" if tok[2:].isupper() or tok[2:].isdigit() else f"0x{w:x}"
        return str(v + 1)
    if isinstance(v, float):
        w = v * 1.001 if v else 0.001
        s = repr(w)
        if "e" not in tok.lower() and "e" in s:
            s = f"{w:.9f}".rstrip("0")
        if s.endswith("."):
            s += "0"
        return s
    return None


def unique_context(text, start, end, new):
    """The smallest span around [start, end) that occurs once in the line, with its replacement."""
    a, b = start, end
    while True:
        old = text[a:b]
        if text.count(old) == 1:
            return old, text[a:start] + new + text[end:b]
        if a == 0 and b == len(text):
            return None
        a, b = max(0, a - 1), min(len(text), b + 1)


def esc(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--text", action="append", default=[])
    p.add_argument("--from", dest="lo", action="append", type=int, default=[])
    p.add_argument("--to", dest="hi", action="append", type=int, default=[])
    p.add_argument("--all", action="store_true")
    p.add_argument("--max", type=int, default=3)
    p.add_argument("sources", nargs="+")
    a = p.parse_args()
    wanted = set()
    for i, t in enumerate(a.text):
        wanted |= text_numbers(t, a.lo[i], a.hi[i])
    if not a.all and not wanted:
        sys.exit("slipgen: no numbers: give --text with --from and --to, or --all")
    in_block = False
    for src in a.sources:
        with open(src, encoding="utf-8") as f:
            lines = f.read().split("\n")
        for no, raw in enumerate(lines, 1):
            line = raw
            if in_block:
                end = line.find("*/")
                if end < 0:
                    continue
                line = " " * (end + 2) + line[end + 2:]
                in_block = False
            while "/*" in line:
                s = line.find("/*")
                e = line.find("*/", s + 2)
                if e < 0:
                    line = line[:s]
                    in_block = True
                    break
                line = line[:s] + " " * (e + 2 - s) + line[e + 2:]
            code = strip(line)
            if not code.strip() or code.lstrip().startswith("#") or "static_assert" in code:
                continue
            made = []
            hit = False
            for m in NUM_CODE.finditer(code):
                v = value(m.group(1))
                if v is None or v in (0, 1):
                    continue
                if not a.all and v not in wanted:
                    continue
                hit = True
                new = step(m.group(1), m.group(2))
                if new is None:
                    continue
                made.append((m.start(1), m.end(1), new, f"{m.group(1)} -> {new}"))
            if not hit:
                continue
            for m in CMP.finditer(code):
                op = m.group(1)
                if op in "<>" and re.search(r"\w\s*$", code[:m.start()]) and re.match(r"\s*[A-Za-z_][\w:]*\s*[>,]", code[m.end():]) and op == "<":
                    continue  # a template's angle bracket
                made.append((m.start(), m.end(), SWAP[op], f"{op} -> {SWAP[op]}"))
            # numbers first, then comparisons, up to the cap
            nums = [c for c in made if not c[3].startswith(tuple(SWAP))]
            cmps = [c for c in made if c[3].startswith(tuple(SWAP))]
            picked = (nums[:2] + cmps[:1] + nums[2:] + cmps[1:])[:a.max]
            for s, e, new, note in picked:
                u = unique_context(raw, s, e, new)
                if u is None:
                    continue
                old, rep = u
                print(f"{src}:{no}\t{esc(old)}\t{esc(rep)}\t{note}")


if __name__ == "__main__":
    main()
