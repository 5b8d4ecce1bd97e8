#!/bin/sh
# Strong scaling of bcpolar-mpi (docs/scale.md, bench/RESULTS.md): a
# generated N x P table (default 20,000 x 100; 40% non-zero counts 1-9),
# bcpolar run once where the table fits the worksheet, then bcpolar-mpi on
# each RANKSxTHREADS configuration (default 1x1 2x1 4x1 8x1 2x7), each
# checked against it, with the time of every phase (BCPOLAR_MPI_TIMINGS,
# rank 0) and the reading and writing of run.json. With NPY=1 every run
# also writes --distances FILE.npy (bcpolar-mpi: in parallel, MPI-IO),
# compared byte for byte.
# Usage: [NPY=1] bench/mpi_scaling.sh BUILD_BIN [N] [P] [CONFIGS] [EXTRA OPTIONS...]
bin=$1; n=${2:-20000}; p=${3:-100}; configs=${4:-"1x1 2x1 4x1 8x1 2x7"}
if [ $# -gt 4 ]; then shift 4; else shift $#; fi
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each job's session directory in its own place: Open MPI's shared one under
# /tmp is created with a race that fails jobs starting at the same moment.
export OMPI_MCA_orte_tmpdir_base="$work"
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
echo "N = $n, P = $p, options: $*"; uptime; free -g | head -2
npy() { [ "${NPY:-0}" = 1 ] && echo "--distances $1.npy"; }
timings() { tr -d '\n ' < "$1/run.json" | grep -o '"timings_seconds":{[^}]*}' | sed 's/^/  run.json /'; }
single=""
if [ "$n" -le 32763 ]; then
  /usr/bin/time -f "bcpolar run: %e s, %M KB" "$bin/bcpolar" run "$work/table.csv" -o "$work/single" -q \
    $(npy "$work/single") "$@" 2>&1 | grep -v warning
  timings "$work/single"
  single=$work/single
fi
for config in $configs; do
  k=${config%x*}; t=${config#*x}
  out=$work/k$config
  BCPOLAR_MPI_TIMINGS=1 /usr/bin/time -f "$config: whole command %e s, rank 0 peak %M KB" \
    mpirun --oversubscribe --bind-to none -n "$k" -x BCPOLAR_MPI_TIMINGS "$bin/bcpolar-mpi" run \
    "$work/table.csv" -o "$out" -q --threads "$t" $(npy "$out") "$@" 2> "$out.log" > /dev/null
  grep -v warning "$out.log" | sed 's/^bcpolar-mpi: /  /'
  timings "$out"
  if [ -n "$single" ]; then
    cmp -s "$single/rows.csv" "$out/rows.csv" &&
      { [ "${NPY:-0}" != 1 ] || cmp -s "$single.npy" "$out.npy"; } &&
      echo "  $config: rows.csv$(npy '' | sed 's/.*/ and the .npy/') identical to bcpolar run" ||
      echo "  $config: DIFFERS from bcpolar run"
  fi
  rm -f "$out.npy"
done
