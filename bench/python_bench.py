#!/usr/bin/env python3
"""bcpolar.ordinate against scipy's pdist(x, "braycurtis") in one process.

A generated community table (4000 x 1000 by default: geometric counts, about
70 % zeros, no empty row) is ordinated with the package's defaults (Sorensen,
original endpoints, 3 axes, column scores) on all processors and on one
thread, and the same table goes through pdist alone. Each figure is the
median of REPEATS runs (pdist: of min(REPEATS, 3)).

    .venv/bin/python bench/python_bench.py [ROWS COLUMNS [REPEATS]]
"""
import os
import statistics
import sys
import time
import warnings

import numpy as np
from scipy.spatial.distance import pdist

import bcpolar

warnings.simplefilter("ignore", bcpolar.BcpolarWarning)  # the drifting-sum notes of large tables


def community(rows: int, columns: int, seed: int = 20240611) -> np.ndarray:
    rng = np.random.default_rng(seed)
    values = rng.geometric(0.15, size=(rows, columns)).astype(np.float32)
    values[rng.random((rows, columns)) < 0.7] = 0
    empty = values.sum(axis=1) == 0
    values[empty, 0] = 1
    return values


def median_time(function, repeats: int) -> float:
    times = []
    for _ in range(repeats):
        started = time.perf_counter()
        function()
        times.append(time.perf_counter() - started)
    return statistics.median(times)


def main() -> None:
    rows, columns = (int(sys.argv[1]), int(sys.argv[2])) if len(sys.argv) > 2 else (4000, 1000)
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    table = community(rows, columns)
    as_double = table.astype(np.float64)
    bcpolar.ordinate(table[:50])  # load and warm up

    all_cores = median_time(lambda: bcpolar.ordinate(table), repeats)
    one_thread = median_time(lambda: bcpolar.ordinate(table, threads=1), max(1, min(repeats, 3)))
    scipy_time = median_time(lambda: pdist(as_double, "braycurtis"), max(1, min(repeats, 3)))

    print(f"bcpolar {bcpolar.__version__}: {bcpolar.build_description()}")
    print(f"table {rows} x {columns}, {os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f}")
    print("| run | seconds | ratio to pdist |")
    print("|---|---|---|")
    print(f"| bcpolar.ordinate, all processors | {all_cores:.3f} | {all_cores / scipy_time:.3f} |")
    print(f"| bcpolar.ordinate, threads=1 | {one_thread:.3f} | {one_thread / scipy_time:.3f} |")
    print(f"| scipy pdist(x, \"braycurtis\") alone | {scipy_time:.3f} | 1 |")


if __name__ == "__main__":
    main()
