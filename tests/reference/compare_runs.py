#!/usr/bin/env python3
"""Runs the module (through `bcpolar run-dir`) and the plain reference
implementation on the same working directories and compares their output
files byte for byte (the date line of RESULT.TXT aside).

Usage: compare_runs.py BCPOLAR_PROGRAM DATA.csv [DATA.csv ...]
"""

import csv
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bcpolar_reference  # noqa: E402

# Option sets: (name, {option line: value}, subjective names or None).
# Lines: 184 measure, 186 method, 188 projection, 190 residuals, 192 axes,
# 194 residual-matrix axis, 196 write distances, 198 distance minimized,
# 200 subjective axes, 202 later method, 307 column scores.
CASES = [
    ("sorensen-original", {184: 1, 186: 1, 188: 1, 190: 1, 192: 3, 196: 2, 307: 2}, None),
    ("relsor-varreg", {184: 2, 186: 2, 188: 1, 190: 1, 192: 4, 194: 2, 307: 2}, None),
    ("jaccard-mindev-euc", {184: 3, 186: 3, 188: 1, 190: 1, 192: 3, 198: 1}, None),
    ("euclid-mindev-city", {184: 4, 186: 3, 188: 2, 190: 2, 192: 3, 198: 2, 307: 2}, None),
    ("releuc-original-city", {184: 5, 186: 1, 188: 2, 190: 2, 192: 5, 194: 1, 196: 2}, None),
    ("correlation-varreg", {184: 6, 186: 2, 188: 1, 190: 1, 192: 3, 307: 2}, None),
    ("chisquare-original", {184: 7, 186: 1, 188: 1, 190: 1, 192: 8, 196: 2, 307: 2}, None),
    ("sqeuclid-varreg-city", {184: 8, 186: 2, 188: 2, 190: 1, 192: 2}, None),
    ("subjective-then-varreg", {184: 1, 186: 4, 188: 1, 190: 1, 192: 3, 200: 1, 202: 2,
                                307: 2}, "first-last"),
    ("subjective-then-mindev", {184: 1, 186: 4, 188: 1, 190: 2, 192: 3, 200: 2, 202: 3,
                                198: 1}, "first-last"),
]


def generated(description):
    """A community-like table "gen:ROWSxCOLS": counts with many zeros, fixed
    seed, with two identical rows to give ties."""
    import random
    rows, cols = (int(v) for v in description[4:].split("x"))
    rng = random.Random(20261222)
    values = []
    for _ in range(rows):
        values.append([float(rng.choice([0, 0, 0, 0, 1, 2, 3, 5, 8, 13]) * rng.randint(0, 3))
                       for _ in range(cols)])
        if all(v == 0 for v in values[-1]):
            values[-1][0] = 1.0
    values[-1] = list(values[0])
    return (["sp%d" % (k + 1) for k in range(cols)], ["u%d" % (i + 1) for i in range(rows)],
            values)


def drifting(description):
    """A table "drift:ROWS" whose every Sorensen distance is 1/3 (a common
    species of 2 and a species of its own of 1 in every row), so that the
    4-byte running sums of the squares drift past the tolerance and the
    double sums take over."""
    rows = int(description[6:])
    values = [[2.0] + [1.0 if j == i else 0.0 for j in range(rows)] for i in range(rows)]
    return (["common"] + ["sp%d" % (k + 1) for k in range(rows)],
            ["u%d" % (i + 1) for i in range(rows)], values)


def read_csv(path):
    if path.startswith("gen:"):
        return generated(path)
    if path.startswith("drift:"):
        return drifting(path)
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f))
    header, body = rows[0], rows[1:]
    return header[1:], [r[0] for r in body], [[float(v) for v in r[1:]] for r in body]


def label(col, row, text):
    body = struct.pack("<Bhh", 0xFF, col, row) + b"'" + text.encode("latin-1") + b"\0"
    return struct.pack("<hh", 15, len(body)) + body


def number(col, row, value):
    body = struct.pack("<Bhhd", 0xFF, col, row, value)
    return struct.pack("<hh", 14, len(body)) + body


def write_workdir(directory, columns, rows, values, option_lines, choices):
    data = struct.pack("<hhh", 0, 2, 0x0406)
    data += number(0, 0, len(rows)) + label(1, 0, "plots")
    data += number(0, 1, len(columns)) + label(1, 1, "species")
    for c, name in enumerate(columns, start=1):
        data += label(c, 2, "q")
    for c, name in enumerate(columns, start=1):
        data += label(c, 3, name[:8])
    for r, (name, row) in enumerate(zip(rows, values), start=4):
        data += label(0, r, name[:8])
        for c, v in enumerate(row, start=1):
            data += number(c, r, v)
    data += struct.pack("<hh", 1, 0)
    with open(os.path.join(directory, "WORK.WK1"), "wb") as f:
        f.write(data)
    lines = [""] * 361
    lines[0] = "reference 1.0"
    lines[2] = "Cross-check run"
    for line, value in option_lines.items():
        lines[line - 1] = "%10d" % value
    with open(os.path.join(directory, "VELTA4.TMP"), "w") as f:
        f.write("\n".join(lines) + "\n")
    if choices:
        names = [rows[0], rows[-1], rows[1], rows[-2]]
        with open(os.path.join(directory, "CHOICES.TMP"), "w") as f:
            f.write("\n".join(n[:8] for n in names) + "\n")


def mask_date(text):
    lines = text.split(b"\n")
    if len(lines) > 5:
        lines[5] = b"DATE LINE"
    return b"\n".join(lines)


def main():
    program, datasets = sys.argv[1], sys.argv[2:]
    failures = 0
    for dataset in datasets:
        columns, rows, values = read_csv(dataset)
        for name, option_lines, choices in CASES:
            # The cubic minimum-deviation search is too slow for the plain
            # implementation on the larger generated tables.
            large = dataset.startswith(("gen:", "drift:")) and len(rows) > 60
            if large and 3 in (option_lines.get(186), option_lines.get(202)):
                continue
            work = tempfile.mkdtemp(prefix="bcpolar-cmp-")
            expected = tempfile.mkdtemp(prefix="bcpolar-ref-")
            try:
                write_workdir(work, columns, rows, values, option_lines, choices)
                bcpolar_reference.run(work, expected)
                # The module once as it chooses its threads, once with five
                # threads forced on every loop (the threaded paths even on
                # small tables); both must give the reference's bytes.
                for threads in (None, "5"):
                    failures += compare_module(program, work, expected, dataset, name, threads)
            finally:
                shutil.rmtree(work, ignore_errors=True)
                shutil.rmtree(expected, ignore_errors=True)
    print("%d differences" % failures)
    return 1 if failures else 0


def compare_module(program, work, expected, dataset, name, threads):
    failures = 0
    environment = dict(os.environ)
    environment.pop("BCPOLAR_THREADS", None)
    if threads:
        environment["BCPOLAR_THREADS"] = threads
        name += " (%s threads)" % threads
    subprocess.run([program, "run-dir", work], check=True, env=environment)
    for output in ("RESULT.TXT", "GRAPHROW.GPH", "GRAPHCOL.GPH"):
        want_path = os.path.join(expected, output)
        got_path = os.path.join(work, output)
        if not os.path.exists(want_path):
            if os.path.exists(got_path):
                print("%s %s: unexpected %s" % (dataset, name, output))
                failures += 1
            continue
        with open(want_path, "rb") as f:
            want = f.read()
        got = b""
        if os.path.exists(got_path):
            with open(got_path, "rb") as f:
                got = f.read()
        if output == "RESULT.TXT":
            want, got = mask_date(want), mask_date(got)
        if want != got:
            failures += 1
            print("%s %s: %s differs" % (os.path.basename(dataset), name, output))
            wl, gl = want.split(b"\n"), got.split(b"\n")
            for i in range(max(len(wl), len(gl))):
                w = wl[i] if i < len(wl) else b"<missing>"
                g = gl[i] if i < len(gl) else b"<missing>"
                if w != g:
                    print("  line %d\n    want %r\n    got  %r" % (i + 1, w, g))
                    break
            if os.path.exists(os.path.join(work, "VELTA.ERR")):
                with open(os.path.join(work, "VELTA.ERR"), "rb") as f:
                    print("  VELTA.ERR: %r" % f.read())
    return failures


if __name__ == "__main__":
    sys.exit(main())
