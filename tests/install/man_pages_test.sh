#!/bin/sh
# The man pages say what --help says: the built pages are what the
# generator makes from the program's help now, and every option that a
# help text names appears in its page.
#   man_pages_test.sh BCPOLAR BUILT_MAN_DIR SOURCE_DIR VERSION
set -eu
program=$1
built=$2
source=$3
version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$source/tools/make-man-pages" "$program" "$work/man" "$version"
commands=$("$program" --help | awk '/^Commands:/ {inside = 1; next}
  inside && /^$/ {exit} inside && /^  [a-z]/ {print $1}')
[ -n "$commands" ] || fail "bcpolar --help lists no commands"
for page in bcpolar $(for c in $commands; do echo "bcpolar-$c"; done); do
  [ -f "$built/$page.1" ] || fail "no man page $page.1"
  # The date on the title line is the day the page was made.
  if ! diff -u "$built/$page.1" "$work/man/$page.1" | grep -v '^[-+]\.TH ' | grep -q '^[-+][^-+]'; then
    :
  else
    diff -u "$built/$page.1" "$work/man/$page.1" >&2 || true
    fail "$page.1 is not what the help gives now (rebuild it)"
  fi
  case $page in
    bcpolar) help=$("$program" --help) ;;
    *) help=$("$program" "${page#bcpolar-}" --help) ;;
  esac
  for option in $(printf '%s\n' "$help" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    escaped=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
    grep -q -- "$escaped" "$built/$page.1" || fail "$page.1 does not mention $option"
  done
done
echo "man pages match the help: $(echo bcpolar $commands | wc -w) pages"
