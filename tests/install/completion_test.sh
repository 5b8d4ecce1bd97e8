#!/bin/bash
# The bash completion offers every command, every option each command's
# help lists, and the valid values of the options that have a list.
#   completion_test.sh BCPOLAR
set -eu
program=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck disable=SC1090
source <("$program" --bash-completion)

complete_words() {  # the words typed, the last one being completed
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _bcpolar
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

commands=$("$program" --help | awk '/^Commands:/ {inside = 1; next}
  inside && /^$/ {exit} inside && /^  [a-z]/ {print $1}' | sort)
[ "$(complete_words bcpolar '' | grep -v '^-')" = "$(printf '%s\nhelp\n' "$commands" | sort)" ] ||
  fail "the commands"
[ "$(complete_words bcpolar help '')" = "$commands" ] || fail "the commands after help"
for command in $commands; do
  listed=$("$program" "$command" --help | grep -o -- '^  -[^ ]*' | tr ',' '\n' |
    sed 's/^ *//' | sort)
  offered=$(complete_words bcpolar "$command" -)
  [ "$listed" = "$offered" ] || {
    diff <(echo "$listed") <(echo "$offered") >&2 || true
    fail "the options of $command"
  }
done
[ "$(complete_words bcpolar run x.csv --distance br | tr '\n' ' ')" = "bray bray-curtis braycurtis " ] ||
  fail "the values of --distance"
[ "$(complete_words bcpolar run x.csv --projection man)" = "manhattan" ] || fail "--projection"
# Values that an option's help lists after a colon complete too.
for command in $commands; do
  "$program" "$command" --help | grep -o -- '^  --[a-z-]* [A-Z]*  *[^:]*: [a-z0-9-]*, [a-z0-9-]*' |
    while read -r option _ rest; do
      first=$(printf '%s' "${rest#*: }" | cut -d, -f1)
      complete_words bcpolar "$command" "$option" "" | grep -qx -- "$first" ||
        fail "$command $option does not complete $first"
    done
done
echo "completion: $(echo $commands | wc -w) commands, every option"
