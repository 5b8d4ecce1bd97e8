#!/bin/sh
# The phases of `bcpolar run` (reading, ordination, writing, as run.json
# times them) for two builds of the program, run alternately on the same
# table so that the load of a shared machine falls on both alike, on every
# CPU and on CPU 0 alone (taskset -c 0). Prints the median of each phase
# and the size and the write time of ordination.svg (from `bcpolar plot` of
# the run).
#
#   bench/writing_phase.sh BEFORE AFTER DATA.csv [RUNS] [extra run options...]
#
#   bench/writing_phase.sh /tmp/old/bcpolar build-bench/bin/bcpolar data.csv 5 --column-scores
set -eu
before=$1 after=$2 data=$3
runs=${4:-5}
shift 4 2>/dev/null || shift $#
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

phase() {  # phase RUNJSON NAME
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["timings_seconds"][sys.argv[2]])' "$1" "$2"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for cpus in all 0; do
  for build in before after; do : > "$work/$build.$cpus"; : > "$work/$build.$cpus.plot"; done
  i=0
  while [ "$i" -lt "$runs" ]; do
    for build in before after; do
      program=$before
      [ "$build" = after ] && program=$after
      pin=""
      [ "$cpus" = 0 ] && pin="taskset -c 0"
      $pin "$program" run "$data" -o "$work/out-$build" --force "$@" > /dev/null 2>&1
      j="$work/out-$build/run.json"
      echo "$(phase "$j" reading) $(phase "$j" ordination) $(phase "$j" writing)" >> "$work/$build.$cpus"
      start=$(date +%s.%N)
      $pin "$program" plot "$work/out-$build" -o "$work/plot-$build.svg" --force > /dev/null 2>&1
      echo "$(date +%s.%N) - $start" | bc >> "$work/$build.$cpus.plot"
    done
    i=$((i + 1))
  done
  for build in before after; do
    r=$(cut -d' ' -f1 "$work/$build.$cpus" | median)
    o=$(cut -d' ' -f2 "$work/$build.$cpus" | median)
    w=$(cut -d' ' -f3 "$work/$build.$cpus" | median)
    p=$(median < "$work/$build.$cpus.plot")
    bytes=$(wc -c < "$work/plot-$build.svg")
    printf '%-6s cpus=%-3s reading %.3f s  ordination %.3f s  writing %.3f s  plot %.3f s  svg %d bytes\n' \
      "$build" "$cpus" "$r" "$o" "$w" "$p" "$bytes"
  done
done
