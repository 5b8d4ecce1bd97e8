#!/bin/sh
# How bcpolar-mpi fails: a rank that fails ends the job with one line naming
# it, leaving nothing in OUTDIR that looks like a result; runs beyond
# --memory-per-rank or --max-hours are refused before anything is written.
# Usage: faults_test.sh BUILD_BIN SOURCE_DIR; exits 77 without MPI.
bin=$1
source=$2
if [ ! -x "$bin/bcpolar-mpi" ] || ! command -v mpirun > /dev/null; then
  echo "skipped: no bcpolar-mpi or mpirun (make mpi installs Open MPI and builds it; sanitizer builds leave it out)"
  exit 77
fi
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each job's session directory in its own place: Open MPI's shared one under
# /tmp is created with a race that fails jobs starting at the same moment.
export OMPI_MCA_orte_tmpdir_base="$work"
dune=$source/examples/dune.csv
failed=0
fail() { echo "$1"; cat "$work/log"; failed=1; }

# Rank 1 of 3 runs out of memory. The job torn down sends its ranks
# SIGTERM, then SIGKILL after a grace time (1 s by default): on a loaded
# machine rank 0 may need longer to take its temporary files with it,
# which is what is tested here.
if BCPOLAR_MPI_TEST_FAIL_RANK=1 OMPI_MCA_odls_base_sigkill_timeout=10 \
    mpirun --oversubscribe -n 3 -x BCPOLAR_MPI_TEST_FAIL_RANK \
    "$bin/bcpolar-mpi" run "$dune" -o "$work/failed" --distances "$work/failed.npy" \
    < /dev/null > "$work/log" 2>&1; then
  fail "a failing rank: the job succeeded"
fi
[ "$(grep -c '^bcpolar-mpi: rank 1: out of memory' "$work/log")" = 1 ] ||
  fail "a failing rank: not one line naming rank 1 and the cause"
for f in RESULT.TXT rows.csv GRAPHROW.GPH run.json axes.csv; do
  [ -e "$work/failed/$f" ] && fail "a failing rank left $f in OUTDIR"
done
[ -e "$work/failed.npy" ] && fail "a failing rank left the --distances matrix"
# Rank 0 is ended by a signal as the job is torn down: it takes the
# outputs' temporary files with it.
leftover=$(ls -A "$work/failed" 2> /dev/null; ls -A "$work" | grep bcpolar-tmp)
[ -n "$leftover" ] && fail "a failing rank left temporary files: $leftover"

# Refused up front: exit 2, the reason, no OUTDIR.
check_refusal() {
  what=$1; pattern=$2; shift 2
  mpirun --oversubscribe -n 2 "$bin/bcpolar-mpi" run "$dune" -o "$work/refused" "$@" \
    < /dev/null > "$work/log" 2>&1
  status=$?
  [ $status -eq 2 ] || fail "$what: exit status $status, not 2"
  grep -q -e "$pattern" "$work/log" || fail "$what: no message matching '$pattern'"
  [ -e "$work/refused" ] && fail "$what: OUTDIR was created"
}
check_refusal "--memory-per-rank" "each rank would need about .* but a rank may use 1 KiB (--memory-per-rank)" \
  --memory-per-rank 1K
check_refusal "--max-hours" "minimum deviation on 20 sample units would take about .* more than --max-hours" \
  --endpoints minimum-deviation --max-hours 0.0000000001
check_refusal "a bad --memory-per-rank" "--memory-per-rank lots: give a size" --memory-per-rank lots

[ $failed -eq 0 ] && echo "a failing rank and the refusals behave"
exit $failed
