#!/usr/bin/env python3
"""A second, deliberately plain implementation of a bcpolar run, used to
cross-check the module's output files byte for byte.

It reads VELTA4.TMP, WORK.WK1 and CHOICES.TMP from a working directory
written by the host (well-formed input only) and writes RESULT.TXT (with a
fixed date line), GRAPHROW.GPH and GRAPHCOL.GPH into an output directory.
Every float value is rounded to a 4-byte real where the module stores one;
Python floats are doubles, so the arithmetic in between is the module's.

Usage: bcpolar_reference.py WORKDIR OUTDIR
"""

import math
import os
import struct
import sys


def f32(x):
    """x rounded to the nearest 4-byte real."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


# ---------------------------------------------------------------- sums
#
# Every running sum whose number of terms grows with the table is carried
# twice: the 4-byte chain (each addition rounded to a float) and the same
# terms added in double. The chain's value is kept while it lies within
# 1e-4 (relative) of the double sum, else the double sum rounded to a float
# is used. The sums over the pairs of the upper half take the rows as
# blocks: each row's terms summed in double from 0, the row sums added in
# row order, the chain dropped at the end of the first row where it drifted.

TOLERANCE = 1e-4


def drifted(chain, exact):
    return abs(chain - exact) > TOLERANCE * abs(exact)


class Sum:
    def __init__(self):
        self.chain = 0.0
        self.exact = 0.0

    def add(self, term):
        self.chain = f32(self.chain + term)
        self.exact += term

    def value(self):
        return f32(self.exact) if drifted(self.chain, self.exact) else self.chain


class PairSum:
    def __init__(self):
        self.chain = 0.0
        self.exact = 0.0
        self.alive = True

    def add_row(self, terms):
        partial = 0.0
        for t in terms:
            partial += t
            if self.alive:
                self.chain = f32(self.chain + t)
        self.exact += partial
        if self.alive and drifted(self.chain, self.exact):
            self.alive = False

    def value(self):
        return self.chain if self.alive else f32(self.exact)


# ---------------------------------------------------------------- inputs

def read_options(path):
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    lines = [l[:-1] if l.endswith(b"\r") else l for l in lines]

    def text(line_no, width):
        raw = lines[line_no - 1].decode("latin-1") if line_no <= len(lines) else ""
        return raw[:width].ljust(width)

    def integer(line_no):
        field = text(line_no, 10).replace(" ", "")
        if field in ("", "+", "-"):
            return 0
        return int(field)

    return {
        "version": text(1, 20),
        "title": text(3, 80),
        "measure": integer(184),
        "method": integer(186),
        "projection": integer(188),
        "residual": integer(190),
        "axes": integer(192),
        "residual_axis": integer(194),
        "write_distances": integer(196),
        "minimized": integer(198),
        "subjective_axes": integer(200),
        "later_method": integer(202),
        "column_scores": integer(307),
    }


def read_worksheet(path):
    """Returns (rows, cols, arows, acols, row_names, col_names, values)."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 0
    cells = []
    while pos + 4 <= len(data):
        opcode, length = struct.unpack_from("<hh", data, pos)
        body = data[pos + 4: pos + 4 + length]
        pos += 4 + length
        if opcode == 1:
            break
        if opcode == 13:
            col, row, value = struct.unpack_from("<hhh", body, 1)
            cells.append((row, col, "n", f32(value)))
        elif opcode == 14:
            col, row, value = struct.unpack_from("<hhd", body, 1)
            cells.append((row, col, "n", f32(value)))
        elif opcode == 15:
            col, row = struct.unpack_from("<hh", body, 1)
            label = body[6:].split(b"\0")[0].decode("latin-1")
            cells.append((row, col, "l", label))
    header = {(r, c): v for r, c, _, v in cells if r <= 1}
    rows = int(header[(0, 0)])
    cols = int(header[(1, 0)])

    def name(text):
        return text[:8].lstrip().ljust(8)

    arows = name(header[(0, 1)])
    acols = name(header[(1, 1)])
    body = [c for c in cells if c[0] >= 2]
    distinct_rows = sorted(set(c[0] for c in body))
    names_row = distinct_rows[1]
    first_data = distinct_rows[2]
    col_names = [" " * 8] * cols
    row_names = [" " * 8] * rows
    values = [[0.0] * cols for _ in range(rows)]
    for r, c, kind, v in body:
        if r == names_row and 1 <= c <= cols:
            col_names[c - 1] = name(v)
        elif r >= first_data:
            i = r - first_data
            if i >= rows:
                break
            if c == 0:
                row_names[i] = name(v)
            elif c <= cols:
                values[i][c - 1] = v
    return rows, cols, arows, acols, row_names, col_names, values


# ---------------------------------------------------------------- distances

class RunFailure(Exception):
    pass


def distances(measure, a):
    n, p = len(a), len(a[0])
    R = [math.fsum([0.0]) for _ in range(n)]
    R = []
    for row in a:
        s = 0.0
        for v in row:
            s += v
        R.append(s)
    Q = []
    for row in a:
        s = 0.0
        for v in row:
            s += v * v
        Q.append(s)
    CT = []
    if measure == 7:
        for k in range(p):
            s = 0.0
            for i in range(n):
                if a[i][k] < 0:
                    raise RunFailure(185)
                s += a[i][k]
            if s == 0:
                raise RunFailure(63)
            CT.append(s)
        if any(r == 0 for r in R):
            raise RunFailure(77)
    if measure <= 3 and any(v < 0 for row in a for v in row):
        raise RunFailure(185)
    D = [[0.0] * n for _ in range(n)]
    for i in range(1, n):
        for j in range(i):
            x, y = a[i], a[j]
            if measure == 1:
                den = R[i] + R[j]
                if den == 0:
                    raise RunFailure(63)
                s = 0.0
                for k in range(p):
                    s += abs(x[k] - y[k])
                d = f32(s / den)
            elif measure == 2:
                if R[i] == 0 or R[j] == 0:
                    raise RunFailure(77)
                s = 0.0
                for k in range(p):
                    s += abs(x[k] / R[i] - y[k] / R[j])
                d = f32(0.5 * s)
            elif measure == 3:
                w = 0.0
                for k in range(p):
                    w += min(x[k], y[k])
                t = R[i] + R[j]
                if t == 0 or t - w == 0:
                    raise RunFailure(63)
                d = f32(1.0 - f32(w / (t - w)))
            elif measure in (4, 8):
                s = 0.0
                for k in range(p):
                    diff = x[k] - y[k]
                    s += diff * diff
                d = f32(math.sqrt(s)) if measure == 4 else f32(s)
            elif measure == 5:
                if Q[i] == 0 or Q[j] == 0:
                    raise RunFailure(77)
                li, lj = math.sqrt(Q[i]), math.sqrt(Q[j])
                s = 0.0
                for k in range(p):
                    diff = x[k] / li - y[k] / lj
                    s += diff * diff
                d = f32(math.sqrt(s))
            elif measure == 6:
                cross = 0.0
                for k in range(p):
                    cross += x[k] * y[k]
                c = cross - R[i] * R[j] / p
                vi = Q[i] - R[i] * R[i] / p
                vj = Q[j] - R[j] * R[j] / p
                if vj * vi < 0:
                    raise RunFailure(26)
                sd = math.sqrt(vj * vi)
                if sd == 0:
                    raise RunFailure(26)
                r = min(f32(c / sd), 1.0)
                d = f32(math.sqrt((1.0 - r) * 0.5))
            elif measure == 7:
                s = 0.0
                for k in range(p):
                    diff = x[k] / R[i] - y[k] / R[j]
                    s += diff * diff / CT[k]
                d = f32(math.sqrt(s))
            else:
                raise RunFailure(60)
            D[i][j] = D[j][i] = d
    return D


# ---------------------------------------------------------------- ordination

class State:
    first = 0
    second = 0
    regression = 0.0
    variance = 0.0
    deviation = 0.0
    oss = 0.0
    rss = 0.0
    cumulative = 0.0
    axis_percent = 0.0


def endpoints(method, minimized, D, st):
    """Returns 0 (chosen) or 1 (no information left)."""
    n = len(D)
    if method == 1:
        best = 0.0
        chosen = 0
        for i in range(n):
            row_sum = Sum()
            for j in range(n):
                row_sum.add(D[i][j])
            s = row_sum.value()
            if s > best:
                best, chosen = s, i + 1
        if chosen == 0:
            return 1
        st.first = chosen
        best = 0.0
        for j in range(n):
            if D[st.first - 1][j] >= best:
                st.second, best = j + 1, D[st.first - 1][j]
        return 0
    if method == 2:
        threshold = f32(0.001)
        st.variance = 0.0
        for i in range(n):
            m, s_sum, q_sum = 0, Sum(), Sum()
            for j in range(n):
                if D[i][j] > threshold:
                    m += 1
                    s_sum.add(D[i][j])
                    q_sum.add(f32(D[i][j] * D[i][j]))
            if m != 0:
                s, q = s_sum.value(), q_sum.value()
                v = f32(q - s * s / m)
                if v >= st.variance:
                    st.first, st.variance = i + 1, v
        if st.variance == 0:
            return 1
        a = st.first - 1
        seen = False
        for j in range(n):
            if j == a:
                continue
            sums = [Sum(), Sum(), Sum(), Sum()]
            for k in range(n):
                sums[0].add(D[a][k] * D[j][k])
                sums[1].add(D[a][k])
                sums[2].add(D[a][k] * D[a][k])
                sums[3].add(D[j][k])
            sxy, sx, sxx, sy = (t.value() for t in sums)
            vx = f32((sxx - sx * sx / n) / n)
            if vx == 0:
                return 1
            b = f32((sxy - sx * sy / n) / vx)
            if not seen:
                st.regression = b
                seen = True
            if b <= st.regression:
                st.second, st.regression = j + 1, b
        return 0
    if method == 3:
        examined = 0
        for i in range(n - 1):
            for j in range(i + 1, n):
                d = D[i][j]
                if d == 0:
                    continue
                deviations = Sum()
                for k in range(n):
                    if minimized != 2:
                        p = f32((d * d + D[i][k] * D[i][k] - D[j][k] * D[j][k]) / (2 * d))
                        e = f32(D[i][k] * D[i][k] - p * p)
                        deviations.add(math.sqrt(abs(e)))
                    else:
                        p = f32((d + D[i][k] - D[j][k]) * 0.5)
                        deviations.add(abs(D[i][k] - p))
                total = deviations.value()
                if examined == 0:
                    st.deviation = total
                if total <= st.deviation:
                    st.first, st.second, st.deviation = i + 1, j + 1, total
                examined += 1
        return 1 if examined == 0 else 0
    return 0


def extract_axis(D, st, projection, residual):
    n = len(D)
    a, b = st.first - 1, st.second - 1
    d = D[a][b]
    scores = []
    for i in range(n):
        if projection == 2:
            scores.append(f32((d + D[a][i] - D[b][i]) * 0.5))
        else:
            scores.append(f32((d * d + D[a][i] * D[a][i] - D[b][i] * D[b][i]) / (2.0 * d)))
    tiny = f32(1e-30)
    rss_sum = PairSum()
    for i in range(n - 1):
        squares = []
        for j in range(i + 1, n):
            dx = scores[i] - scores[j]
            if residual == 1:
                s = f32(D[i][j] * D[i][j] - dx * dx)
                if s < tiny:
                    s = 0.0
                r = f32(math.sqrt(s))
            else:
                r = f32(abs(D[i][j] - abs(dx)))
            if r < tiny:
                r = 0.0
            D[i][j] = D[j][i] = r
            squares.append(r * r)
        rss_sum.add_row(squares)
    rss = rss_sum.value()
    st.rss = rss
    previous = st.cumulative
    st.cumulative = f32((1.0 - rss / st.oss) * 100.0)
    st.axis_percent = f32(st.cumulative - previous)
    return scores


# ---------------------------------------------------------------- formatting

def fmt_i(v, w, m=1):
    s = str(abs(v)).rjust(m, "0")
    if v < 0:
        s = "-" + s
    return s.rjust(w) if len(s) <= w else "*" * w


def fmt_f(v, w, d):
    if math.isnan(v) or math.isinf(v):
        return "*" * w
    s = "%.*f" % (d, v)
    if s.startswith("0.") and len(s) > w:
        s = s[1:]
    elif s.startswith("-0.") and len(s) > w:
        s = "-" + s[2:]
    return s.rjust(w) if len(s) <= w else "*" * w


def fmt_e(v, w, d):
    if math.isnan(v) or math.isinf(v):
        return "*" * w
    sign = "-" if math.copysign(1.0, v) < 0 else ""
    if v == 0:
        digits, exponent = "0" * d, 0
    else:
        mantissa, exp = ("%.*e" % (d - 1, abs(v))).split("e")
        digits = mantissa.replace(".", "")
        exponent = int(exp) + 1
    body = "." + digits + "E" + ("+" if exponent >= 0 else "-") + "%02d" % abs(exponent)
    if len(sign) + 1 + len(body) <= w:
        body = "0" + body
    s = sign + body
    return s.rjust(w) if len(s) <= w else "*" * w


def matrix_lines(name, values, w, d):
    lines = [name]
    for start in range(0, len(values), 6):
        lines.append(" ".join(fmt_e(v, w, d) for v in values[start:start + 6]))
    return lines


GEOMETRY = {1: "Euclidean", 2: "City-block"}
METHODS = {1: "Original", 2: "Var.-Regression", 3: "Minimum Deviation", 4: "Subjective ends"}
MEASURES = {1: "Sorensen (Bray & Curtis)", 2: "Relative Sorensen", 3: "Jaccard",
            4: "Euclidean (Pythagorean)", 5: "Relative Euclidean", 6: "Correlation",
            7: "Chi-square", 8: "Squared Euclidean"}


def table_text(table, value, width):
    return table[value].ljust(width) if value in table else str(value).rjust(width)


# ---------------------------------------------------------------- the run

def run(workdir, outdir):
    o = read_options(os.path.join(workdir, "VELTA4.TMP"))
    n, p, arows, acols, row_names, col_names, a = read_worksheet(
        os.path.join(workdir, "WORK.WK1"))
    if not (o["method"] == 4 and o["subjective_axes"] < o["axes"]):
        o["later_method"] = 0
    subjective = []
    if o["method"] == 4:
        with open(os.path.join(workdir, "CHOICES.TMP"), "rb") as f:
            lines = f.read().decode("latin-1").split("\n")
        subjective = [l.rstrip("\r")[:8].ljust(8) for l in lines[:2 * o["subjective_axes"]]]

    out = []
    out += ["", "", "", "*" * 27 + " Bray-Curtis Ordination " + "*" * 27]
    out += ["VELTA, " + o["version"], "DATE LINE"]
    out += ["", o["title"]]
    out += ["", "Ordination of " + arows + " in " + acols + " space." + " " * 8 + fmt_i(n, 6)
            + " " + arows + " " * 6 + fmt_i(p, 6) + " " + acols]
    out += ["", " " * 10 + "The following options were selected:", ""]
    out += [" " * 5 + " Distance measure = " + table_text(MEASURES, o["measure"], 30)]
    out += [" " * 5 + " Endpoint selection = " + table_text(METHODS, o["method"], 18)]
    if o["later_method"] != 0:
        out += [" " * 5 + " Endpoint selection for axes after" + fmt_i(o["subjective_axes"], 2)
                + " = " + table_text(METHODS, o["later_method"], 18)]
    if o["method"] == 3:
        out += [" " * 5 + " Distance minimized = " + table_text(GEOMETRY, o["minimized"], 18), ""]
    out += [" " * 5 + " Projection geometry = " + table_text(GEOMETRY, o["projection"], 18)]
    out += [" " * 5 + " Calculation of residuals = " + table_text(GEOMETRY, o["residual"], 18)]
    out += ["", "", " " * 10 + "Output options selected:", ""]
    out += ["  " + ("*" if o["write_distances"] == 2 else " ") + "   Write distance matrix"]
    out += ["  *   Write axes 1 through" + fmt_i(o["axes"], 2)]
    if o["residual_axis"] > 0:
        out += ["  *   Write residual distance matrix for axis" + fmt_i(o["residual_axis"], 2)]
    else:
        out += [" " * 6 + "Write no residual distance matrix"]

    D = distances(o["measure"], a)
    st = State()
    oss_sum = PairSum()
    for i in range(n - 1):
        oss_sum.add_row([D[i][j] * D[i][j] for j in range(i + 1, n)])
    st.oss = oss_sum.value()
    if o["write_distances"] == 2:
        out += ["", "", o["title"], " " * 20 + "DISTANCE MATRIX", ""]
        for i in range(n):
            out += matrix_lines(row_names[i], D[i][:i + 1], 11, 6)

    axes = max(o["axes"], 0)
    row_scores = [[0.0] * axes for _ in range(n)]
    extracted = axes
    method = o["method"]
    for k in range(1, axes + 1):
        if method == 4 and k > o["subjective_axes"]:
            method = o["later_method"]
        if method < 4:
            if endpoints(method, o["minimized"], D, st) == 1:
                extracted = k - 1
                break
        else:
            st.first = row_names.index(subjective[2 * k - 2]) + 1
            st.second = row_names.index(subjective[2 * k - 1]) + 1
        d = D[st.first - 1][st.second - 1]
        if not d > 0:
            extracted = k - 1
            break
        scores = extract_axis(D, st, o["projection"], o["residual"])
        out += ["", "", o["title"], ""]
        out += [" " * 5 + "Endpoints for axis" + fmt_i(k, 2) + ": " + row_names[st.first - 1]
                + "  " + row_names[st.second - 1]]
        out += [" " * 5 + "Distances (ordination scores) are from " + row_names[st.first - 1],
                "", ""]
        if k == 1:
            out += [" " * 5 + "Sum of squares of non-redundant distances",
                    "     in original matrix = " + fmt_e(st.oss, 11, 6), "", ""]
        if method == 2:
            out += [" " * 5 + "Regression coefficient for this axis  = "
                    + fmt_f(st.regression, 18, 2),
                    " " * 5 + "Variance in distances from the first endpoint = "
                    + fmt_f(st.variance, 18, 2), "", ""]
        if method == 3:
            out += [" " * 10 + "Sum of the distances to this axis = " + fmt_e(st.deviation, 11, 6),
                    "", ""]
        out += [" " * 5 + "Axis" + fmt_i(k, 2) + " extracted " + fmt_f(st.axis_percent, 6, 2)
                + "% of the original distance matrix",
                " " * 5 + "Cumulative: " + fmt_f(st.cumulative, 6, 2) + "%",
                " " * 5 + "Sum of squares of residual distances remaining = "
                + fmt_e(st.rss, 11, 6), "",
                " " * 5 + "Ordination scores on axis" + fmt_i(k, 2),
                "   Seq.   Name    Score" * 4, " " + " ----- -------- -------" * 4]
        for start in range(0, n, 4):
            out.append(" " + "".join(fmt_i(i + 1, 6) + " " + row_names[i] + fmt_f(scores[i], 8, 3)
                                     for i in range(start, min(start + 4, n))))
        if o["residual_axis"] == k:
            out += ["", "", " " * 10 + "RESIDUAL DISTANCE MATRIX FOR AXIS" + fmt_i(k, 2), ""]
            for i in range(n):
                out += matrix_lines(row_names[i], D[i][:i + 1], 11, 4)
        for i in range(n):
            row_scores[i][k - 1] = scores[i]
    if extracted < axes:
        out += ["", " All of the possible information has been extracted."]

    def graph(path, names, scores):
        lines = [o["title"], fmt_i(len(names), 6)]
        for name, s in zip(names, scores):
            lines.append(name + "".join(fmt_f(v, 12, 5) for v in s[:6]))
        with open(path, "w", newline="\n") as f:
            f.write("\n".join(lines) + "\n")

    graph(os.path.join(outdir, "GRAPHROW.GPH"), row_names, row_scores)
    if o["column_scores"] == 2:
        out += ["Writing weighted average scores on" + fmt_i(o["axes"], 2) + " axes for"
                + fmt_i(p, 6) + " " + acols, "   into file for graphing."]
        totals = []
        for j in range(p):
            t = Sum()
            for i in range(n):
                t.add(a[i][j])
            totals.append(t.value())
        col_scores = [[0.0] * axes for _ in range(p)]
        for k in range(axes):
            for j in range(p):
                if totals[j] == 0:
                    raise RunFailure(63)
                weighted = Sum()
                for i in range(n):
                    weighted.add(a[i][j] * row_scores[i][k])
                s = weighted.value()
                col_scores[j][k] = f32(s / totals[j])
        graph(os.path.join(outdir, "GRAPHCOL.GPH"), col_names, col_scores)
    out += ["", "", "****** Calculations completed. There were" + fmt_i(extracted, 2)
            + " Bray-Curtis axes calculated ******"]
    with open(os.path.join(outdir, "RESULT.TXT"), "w", newline="\n") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    try:
        run(sys.argv[1], sys.argv[2])
    except RunFailure as failure:
        print("run failed with code %d" % failure.args[0], file=sys.stderr)
        sys.exit(1)
