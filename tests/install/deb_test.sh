#!/bin/sh
# The Debian package installs with dpkg, runs the example from any
# directory, shows its man page, and removes cleanly. Skipped, saying why,
# where dpkg cannot install packages (not root, or no dpkg).
#   deb_test.sh PACKAGE_DIR
set -eu
directory=$1
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 0; }

command -v dpkg > /dev/null || skip "no dpkg on this machine"
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
directory=$(cd "$directory" && pwd)
package=$(ls "$directory"/bcpolar_*.deb 2>/dev/null | tail -n 1)
[ -n "$package" ] || fail "no bcpolar_*.deb in $directory (make deb)"
if dpkg-query -W -f='${Status}' bcpolar 2>/dev/null | grep -q "install ok installed"; then
  skip "a bcpolar package is installed already; not replacing it"
fi
[ ! -e /usr/bin/bcpolar ] || skip "/usr/bin/bcpolar exists and is not from a package"

echo "== $package"
dpkg-deb --info "$package" | sed -n 's/^ *\(Package\|Version\|Depends\|Installed-Size\):/  &/p'
dpkg-deb --info "$package" | grep -q '^ Depends: .*libc6' || fail "the package declares no run-time dependencies"

work=$(mktemp -d)
cleanup() {
  dpkg --purge bcpolar > /dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# Other installs may hold the dpkg lock for a while: wait for it.
apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "$package" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "the package does not install"; }

cd "$work"
bcpolar --version || fail "bcpolar --version"
bcpolar run /usr/share/bcpolar/examples/dune.csv -o out > run.log 2>&1 || { cat run.log; fail "bcpolar run"; }
tail -n 1 out/RESULT.TXT | grep -q "Calculations completed" || fail "no closing line in RESULT.TXT"
[ -s out/ordination.svg ] || { cat run.log; fail "no plot (is lib/libbcpolar_figure.so in the package?)"; }
[ -f /usr/share/man/man1/bcpolar.1.gz ] || [ -f /usr/share/man/man1/bcpolar.1 ] || fail "no man page"
[ -f /usr/share/bash-completion/completions/bcpolar ] || fail "no bash completion"
if command -v man > /dev/null; then
  man -P cat bcpolar-run 2> /dev/null | grep -q -- "--distance" || echo "note: man did not render bcpolar-run(1)"
fi
# A program of the user's own builds against the installed engine.
if command -v g++ > /dev/null && command -v pkg-config > /dev/null; then
  consumer=$here/consumer/main.cc
  # shellcheck disable=SC2046
  g++ -o consumer "$consumer" $(pkg-config --cflags --libs bcpolar_engine) ||
    fail "a program could not be built with the package's pkg-config flags"
  ./consumer > consumer.txt || fail "the program built against the package failed"
  echo "engine library from the package: $(cat consumer.txt)"
fi
files=$(dpkg -L bcpolar | while read -r f; do [ -f "$f" ] && echo "$f"; done)

dpkg --purge bcpolar > "$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "the package does not remove"; }
if dpkg-query -W -f='${Status}' bcpolar 2>/dev/null | grep -q installed; then fail "dpkg still lists bcpolar"; fi
for f in $files; do [ ! -e "$f" ] || fail "$f is left after removal"; done
[ ! -e /usr/bin/bcpolar ] || fail "/usr/bin/bcpolar is left after removal"
echo "the package installs, runs and removes cleanly ($(echo "$files" | wc -l) files)"
