#!/bin/sh
# Strong scaling of bcpolar-mpi (docs/scale.md, bench/RESULTS.md): a
# generated N x P table (default 20,000 x 100), bcpolar run once, then
# bcpolar-mpi on K = 1, 2, 4, 8 ranks, each checked against it.
# Usage: bench/mpi_scaling.sh BUILD_BIN [N] [P]
bin=$1; n=${2:-20000}; p=${3:-100}
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/table.csv" "$n" "$p" <<'PY'
import random, sys
path, n, p = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(2)
with open(path, "w") as f:
    f.write("," + ",".join("s%d" % j for j in range(p)) + "\n")
    for i in range(n):
        f.write("u%d," % i + ",".join(str(random.randint(1, 9)) if random.random() < 0.4 else "0"
                                      for j in range(p)) + "\n")
PY
uptime
/usr/bin/time -f "bcpolar run: %e s, %M KB" "$bin/bcpolar" run "$work/table.csv" -o "$work/single" -q 2>&1 | grep -v warning
for k in 1 2 4 8; do
  /usr/bin/time -f "K=$k: %e s, rank 0 %M KB" mpirun --oversubscribe -n $k "$bin/bcpolar-mpi" run \
    "$work/table.csv" -o "$work/k$k" -q 2>&1 | grep -v warning
  grep -o '"ordination": [0-9.]*' "$work/k$k/run.json"
  cmp -s "$work/single/rows.csv" "$work/k$k/rows.csv" && echo "K=$k: rows.csv identical" || echo "K=$k: rows.csv DIFFERS"
done
