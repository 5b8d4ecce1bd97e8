#!/bin/sh
# bcpolar-mpi against bcpolar run: for each case and K = 1..4 ranks,
# RESULT.TXT (apart from its date line), rows.csv, columns.csv, the graph
# files and the --distances .npy (written in parallel) byte-identical;
# tables and distance matrices as input. Usage: identity_test.sh BUILD_BIN SOURCE_DIR
# Exits 77 (skipped) where bcpolar-mpi or mpirun is missing.
bin=$1
source=$2
if [ ! -x "$bin/bcpolar-mpi" ] || ! command -v mpirun > /dev/null; then
  echo "skipped: no bcpolar-mpi or mpirun (make mpi installs Open MPI and builds it; sanitizer builds leave it out)"
  exit 77
fi
# CI runs as root; Open MPI refuses that unless told.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export OMPI_MCA_rmaps_base_oversubscribe=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each job's session directory in its own place: Open MPI's shared one under
# /tmp is created with a race that fails jobs starting at the same moment.
export OMPI_MCA_orte_tmpdir_base="$work"
dune=$source/examples/dune.csv
lichen=$source/examples/lichen.csv
failed=0
n=0
# Distance matrices as input: dune's as .npy with its names, and one whose
# upper half differs from the lower in the last bits (the lower half counts).
"$bin/bcpolar" run "$dune" -o "$work/dune" -q --distances "$work/dune.npy" < /dev/null > /dev/null 2>&1
cut -d, -f1 "$dune" | tail -n +2 > "$work/dune.names"
python3 - "$work/dune.npy" "$work/skew.csv" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
start = data.index(b"\n") + 1
n = 20
d = list(struct.unpack("<%df" % (n * n), data[start:start + 4 * n * n]))
with open(sys.argv[2], "w") as out:
    out.write("," + ",".join("r%d" % i for i in range(n)) + "\n")
    for i in range(n):
        row = [d[i * n + j] * (1 + 4e-7) if j > i else d[i * n + j] for j in range(n)]
        out.write("r%d," % i + ",".join(repr(v) for v in row) + "\n")
PY
# data|options (one case per line; data "-" for none)
while IFS='|' read -r data options; do
  [ -z "$data" ] && continue
  n=$((n + 1))
  eval "set -- $options"
  [ "$data" = - ] || set -- "$data" "$@"
  if ! "$bin/bcpolar" run -o "$work/single$n" -q --distances "$work/single$n.npy" "$@" \
      < /dev/null > "$work/single$n.log" 2>&1; then
    echo "case $n ($options): bcpolar run failed:"; cat "$work/single$n.log"; failed=1; continue
  fi
  for k in 1 2 3 4; do
    out=$work/k$k-$n
    if ! mpirun --oversubscribe -n $k "$bin/bcpolar-mpi" run -o "$out" -q --distances "$out.npy" "$@" \
        < /dev/null > "$out.log" 2>&1; then
      echo "case $n ($options) K=$k: bcpolar-mpi failed:"; cat "$out.log"; failed=1; continue
    fi
    if ! cmp -s "$work/single$n.npy" "$out.npy"; then
      echo "case $n ($options) K=$k: the --distances .npy differs"; failed=1
    fi
    for f in rows.csv columns.csv GRAPHROW.GPH GRAPHCOL.GPH axes.csv; do
      if [ -e "$work/single$n/$f" ] && ! cmp -s "$work/single$n/$f" "$out/$f"; then
        echo "case $n ($options) K=$k: $f differs"; failed=1
      fi
    done
    # The date line is the only line that may differ (its hour is blank-padded: " 0:00").
    if ! diff "$work/single$n/RESULT.TXT" "$out/RESULT.TXT" | grep '^[<>]' | grep -qv '[0-9]:[0-9][0-9]'; then :; else
      echo "case $n ($options) K=$k: RESULT.TXT differs:"
      diff "$work/single$n/RESULT.TXT" "$out/RESULT.TXT" | head -10; failed=1
    fi
  done
done <<CASES
$dune|--column-scores
$dune|--distance relative-sorensen --projection city-block --residuals city-block
$dune|--distance jaccard --endpoints variance-regression --column-scores
$dune|--distance euclidean --endpoints variance-regression --projection city-block
$dune|--distance relative-euclidean --axes 5
$dune|--distance correlation --endpoints variance-regression --residuals city-block
$dune|--distance chi-square --column-scores --print-distances --residual-matrix 2
$dune|--distance squared-euclidean --axes 2
$lichen|--column-scores --axes 4 --title 'Lichen pastures'
$lichen|--endpoints variance-regression --residuals city-block --column-scores
$dune|--endpoints minimum-deviation --column-scores
$lichen|--endpoints minimum-deviation --minimize city-block --projection city-block
$dune|--ends 1,20 --ends 5,17 --then variance-regression --axes 4
$lichen|--ends 18,27 --then minimum-deviation
$lichen|--endpoints minimum-deviation --axes 3 --threads 3
-|--distance-matrix $work/dune.npy --names $work/dune.names --endpoints variance-regression
-|--distance-matrix $work/skew.csv --endpoints minimum-deviation --axes 2 --threads 2
-|--distance-matrix $work/skew.csv --ends r3,r9 --then original --print-distances --residual-matrix 1
CASES
# More ranks than rows: the ranks without rows take part all the same.
printf ',a,b,c\nx,1,2,0\ny,0,3,1\nz,4,0,2\n' > "$work/tiny.csv"
"$bin/bcpolar" run "$work/tiny.csv" -o "$work/tiny1" -q --column-scores < /dev/null > /dev/null 2>&1
if ! mpirun --oversubscribe -n 5 "$bin/bcpolar-mpi" run "$work/tiny.csv" -o "$work/tiny5" -q \
    --column-scores < /dev/null > "$work/tiny5.log" 2>&1 ||
   ! cmp -s "$work/tiny1/rows.csv" "$work/tiny5/rows.csv" ||
   ! cmp -s "$work/tiny1/columns.csv" "$work/tiny5/columns.csv"; then
  echo "3 rows on 5 ranks: not the result of bcpolar run"; cat "$work/tiny5.log"; failed=1
fi
[ $failed -eq 0 ] && echo "$n cases agree at K = 1, 2, 3, 4; 3 rows on 5 ranks too"
exit $failed
