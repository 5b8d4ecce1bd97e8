#!/bin/sh
# `make install DESTDIR=...` into a fresh root, then the installed program
# run from elsewhere, after the whole tree has been moved: everything it
# needs is found relative to itself.
#   install_test.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr/local > "$work/install.log"
prefix="$work/root/usr/local"
for file in bin/bcpolar lib/libbcpolar.so lib/libdialex4.so include/bcpolar/engine.h \
    include/bcpolar/status.h share/man/man1/bcpolar.1 share/man/man1/bcpolar-run.1 \
    share/bash-completion/completions/bcpolar share/bcpolar/examples/dune.csv \
    lib/pkgconfig/bcpolar_engine.pc lib/cmake/bcpolar/bcpolarConfig.cmake; do
  [ -e "$prefix/$file" ] || fail "make install left out $file"
done
for example in "$(dirname "$0")"/../../examples/*.csv; do
  [ -e "$prefix/share/bcpolar/examples/$(basename "$example")" ] ||
    fail "make install left out the example $(basename "$example")"
done
# Nothing of the tests is installed.
if ls "$prefix/lib" | grep -q testgauge; then fail "a test gauge was installed"; fi
# Relative run paths only: the tree may be moved.
rpath() { readelf -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p'; }
[ "$(rpath "$prefix/lib/libbcpolar.so")" = '$ORIGIN' ] || fail "module RUNPATH: $(rpath "$prefix/lib/libbcpolar.so")"
if readelf -d "$prefix/bin/bcpolar" | grep -q "$build"; then fail "bcpolar refers to the build tree"; fi

mv "$work/root/usr/local" "$work/moved"
mkdir "$work/elsewhere"
cd "$work/elsewhere"
"$work/moved/bin/bcpolar" --version > version.txt || fail "--version"
[ "$(head -n 1 version.txt)" = "bcpolar $version" ] || fail "--version says $(head -n 1 version.txt), the build is $version"
"$work/moved/bin/bcpolar" run "$work/moved/share/bcpolar/examples/dune.csv" -o out > run.txt 2>&1 ||
  { cat run.txt; fail "the installed bcpolar could not run the example"; }
tail -n 1 out/RESULT.TXT | grep -q "Calculations completed" || fail "no closing line in RESULT.TXT"
[ -s out/rows.csv ] && [ -s out/ordination.svg ] || fail "no scores or plot"
grep -q '"version": "'"$version"'"' out/run.json || fail "run.json does not give the version $version"

# The program alone, copied anywhere, still runs an ordination (the engine
# is inside it; only run-dir needs the module).
mkdir "$work/alone"
cp "$work/moved/bin/bcpolar" "$work/alone/"
"$work/alone/bcpolar" run "$work/moved/share/bcpolar/examples/dune.csv" -o alone > alone.txt 2>&1 ||
  { cat alone.txt; fail "a copied bcpolar could not run the example"; }
cmp out/rows.csv alone/rows.csv || fail "the copied program gives other scores"

# The BIOM 2.1 (HDF5) reader is a library of its own, loaded only for such
# files: the program does not need libhdf5 to start, the installed one reads
# them, and one copied alone refuses them, naming the library.
if [ -e "$build/lib/libbcpolar_hdf5.so" ]; then
  biom="$(dirname "$0")/../prepare/fixtures/dune.biom"
  [ -e "$work/moved/lib/libbcpolar_hdf5.so" ] || fail "make install left out lib/libbcpolar_hdf5.so"
  if readelf -d "$work/moved/bin/bcpolar" | grep NEEDED | grep -q hdf5; then
    fail "bcpolar links libhdf5 at start-up"
  fi
  "$work/moved/bin/bcpolar" run "$biom" -o biom > biom.txt 2>&1 ||
    { cat biom.txt; fail "the installed bcpolar could not read a BIOM 2.1 file"; }
  status=0
  "$work/alone/bcpolar" run "$biom" -o alone-biom > alone-biom.txt 2>&1 || status=$?
  [ $status -eq 2 ] || { cat alone-biom.txt; fail "a copied bcpolar read a BIOM 2.1 file without its reader: exit $status"; }
  grep -q "its reader .*libbcpolar_hdf5.so .*cannot be loaded.*--to-json" alone-biom.txt ||
    { cat alone-biom.txt; fail "no message naming the missing reader"; }
  [ ! -e alone-biom ] || fail "a refused BIOM 2.1 file left its OUTDIR"
fi

# The figure code's libraries (librsvg, pango, cairo) are in a library of
# their own, loaded when a figure is drawn: the program does not need them
# to start, the installed one draws figures, and one copied alone runs the
# ordination without its plot and refuses figures, naming the library.
[ -e "$work/moved/lib/libbcpolar_figure.so" ] || fail "make install left out lib/libbcpolar_figure.so"
if readelf -d "$work/moved/bin/bcpolar" | grep NEEDED | grep -q -e rsvg -e pango -e cairo; then
  fail "bcpolar links the figure libraries at start-up"
fi
[ ! -e alone/ordination.svg ] || fail "a copied bcpolar drew a plot without the figure library"
grep -q "warning: no plot: the figure library .*libbcpolar_figure.so .*cannot be loaded" alone.txt ||
  { cat alone.txt; fail "no warning naming the missing figure library"; }
"$work/moved/bin/bcpolar" plot out -o plot.png > plot.txt 2>&1 || { cat plot.txt; fail "the installed bcpolar could not draw a PNG"; }
[ -s plot.png ] || fail "no plot.png"
status=0
"$work/alone/bcpolar" plot out -o alone.png > alone-plot.txt 2>&1 || status=$?
[ $status -ne 0 ] || fail "a copied bcpolar drew a figure without the figure library"
grep -q "libbcpolar_figure.so .*cannot be loaded" alone-plot.txt || { cat alone-plot.txt; fail "no message naming the missing figure library"; }
[ ! -e alone.png ] || fail "a refused figure left a file"

# Every public header is installed.
for header in "$(dirname "$0")"/../../include/bcpolar/*.h; do
  [ -e "$work/moved/include/bcpolar/$(basename "$header")" ] || fail "make install left out $(basename "$header")"
done
# The engine library, when installed, is found by CMake and by pkg-config.
if [ -e "$work/moved/lib/libbcpolar_engine.a" ]; then
  source=$(cd "$(dirname "$0")" && pwd)/consumer
  cmake -S "$source" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/moved" > "$work/consumer.log" 2>&1 ||
    { cat "$work/consumer.log"; fail "find_package(bcpolar) failed"; }
  cmake --build "$work/consumer" > "$work/consumer.log" 2>&1 ||
    { cat "$work/consumer.log"; fail "a program could not be built against the installed engine"; }
  "$work/consumer/consumer" > cmake-run.txt || fail "the CMake-built consumer failed"
  if command -v pkg-config > /dev/null; then
    PKG_CONFIG_PATH="$work/moved/lib/pkgconfig" pkg-config --exists bcpolar_engine || fail "pkg-config"
    # shellcheck disable=SC2046
    g++ -o pc-consumer "$source/main.cc" $(PKG_CONFIG_PATH="$work/moved/lib/pkgconfig" pkg-config --cflags --libs bcpolar_engine) ||
      fail "a program could not be built with pkg-config's flags"
    ./pc-consumer > pc-run.txt || fail "the pkg-config-built consumer failed"
    cmp cmake-run.txt pc-run.txt || fail "the two consumers disagree"
  fi
  echo "engine library: $(cat cmake-run.txt)"
else
  echo "no engine library in this build: its CMake and pkg-config checks are not run"
fi
echo "installed, moved and run from elsewhere: ok"
