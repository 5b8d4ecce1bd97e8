#!/usr/bin/env python3
"""How long a run takes to stop after one SIGINT (Ctrl-C), sent at several
times into the run. Usage:

  bench/interrupt_latency.py BCPOLAR ROWS COLUMNS DELAY... [-- RUN-OPTIONS]

Writes a random table of ROWS x COLUMNS, then for each DELAY (seconds
after the start) runs `BCPOLAR run` on it, sends SIGINT at that time and
prints the time from the signal to the exit and the exit status. A run
that ends before its DELAY is reported as finished."""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def main():
    args = sys.argv[1:]
    extra = []
    if "--" in args:
        extra = args[args.index("--") + 1:]
        args = args[:args.index("--")]
    program, rows, columns = args[0], int(args[1]), int(args[2])
    delays = [float(d) for d in args[3:]]
    work = tempfile.mkdtemp(prefix="bcpolar-interrupt-")
    data = os.path.join(work, "data.csv")
    rng = random.Random(1)
    with open(data, "w") as out:
        out.write("," + ",".join("s%d" % j for j in range(columns)) + "\n")
        for i in range(rows):
            out.write("p%d," % i + ",".join(str(rng.randint(0, 9)) for _ in range(columns)) + "\n")
    for delay in delays:
        outdir = os.path.join(work, "out")
        shutil.rmtree(outdir, ignore_errors=True)
        start = time.monotonic()
        child = subprocess.Popen([program, "run", data, "-o", outdir] + extra,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            child.wait(timeout=delay)
            print("delay %6.1f s: finished after %.1f s" % (delay, time.monotonic() - start))
            continue
        except subprocess.TimeoutExpired:
            pass
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        status = child.wait()
        print("delay %6.1f s: stopped %.3f s after SIGINT, exit %d" %
              (delay, time.monotonic() - sent, status), flush=True)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
