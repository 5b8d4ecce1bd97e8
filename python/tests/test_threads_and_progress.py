"""Runs on two threads at once, the GIL released during the computation,
progress reports, and Ctrl-C."""
import os
import signal
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import bcpolar
from conftest import community

JOBS = [
    (community(700, 150, seed=1), dict(endpoints="variance-regression", axes=4)),
    (community(600, 220, seed=2), dict(distance="chi-square", endpoints="minimum-deviation", axes=2)),
    (community(500, 90, seed=3), dict(distance="euclidean", projection="city-block")),
]


def scores(result):
    return result.samples.to_numpy(), result.features.to_numpy(), result.percent.to_numpy(), result.report


def run(job):
    table, options = job
    return scores(bcpolar.ordinate(table, threads=2, **options))


def test_two_threads_at_once_equal_serial_runs():
    serial = [run(job) for job in JOBS]
    with ThreadPoolExecutor(max_workers=2) as pool:
        for _ in range(2):
            concurrent = list(pool.map(run, JOBS))
            for got, expected in zip(concurrent, serial):
                for a, b in zip(got[:3], expected[:3]):
                    np.testing.assert_array_equal(a, b)


def test_python_threads_run_during_the_computation():
    table = community(2500, 400, seed=4)
    times = {}

    def work():
        times["start"] = time.perf_counter()
        bcpolar.ordinate(table, threads=1, axes=1, column_scores=False)
        times["end"] = time.perf_counter()

    worker = threading.Thread(target=work)
    worker.start()
    ticks = []
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    during = [t for t in ticks if times["start"] <= t <= times["end"]]
    gaps = np.diff([times["start"], *during, times["end"]])
    # Holding the GIL through the engine call would leave one gap as long as the run.
    assert gaps.max() < 0.5 * (times["end"] - times["start"])


def test_progress_reports_each_phase_and_false_stops_the_run(dune):
    calls = []
    bcpolar.ordinate(dune, progress=lambda phase, position: calls.append((phase, position)))
    assert calls and all(0 <= position <= 1000 for _, position in calls)
    assert len({phase for phase, _ in calls}) >= 3
    with pytest.raises(bcpolar.OrdinationCancelled):
        bcpolar.ordinate(dune, progress=lambda phase, position: False)


def test_an_exception_in_the_progress_function_stops_the_run(dune):
    class Stop(Exception):
        pass

    def progress(phase, position):
        raise Stop(phase)

    with pytest.raises(Stop):
        bcpolar.ordinate(dune, progress=progress)
    assert bcpolar.ordinate(dune).samples.shape == (20, 3)


def test_progress_true_writes_to_stderr_only(dune, capfd):
    bcpolar.ordinate(dune, progress=True)
    printed = capfd.readouterr()
    assert printed.out == "" and "Calculating distance matrix" in printed.err


@pytest.mark.skipif(threading.current_thread() is not threading.main_thread(), reason="signals go to the main thread")
def test_ctrl_c_stops_a_long_run():
    table = community(6000, 1000, seed=5)
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    started = time.perf_counter()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            bcpolar.ordinate(table, threads=1, column_scores=False)
    finally:
        timer.cancel()
    # A full run of this table on one thread takes several times longer.
    assert time.perf_counter() - started < 3.0
    assert bcpolar.ordinate(table[:50]).samples.shape == (50, 3)
