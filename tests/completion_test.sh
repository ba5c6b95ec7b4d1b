#!/bin/bash
# The bash completion of completion/talquin.bash on small tables: what
# `complete -p` says, and what the completion function offers for the words
# of a command line, as bash hands them over (it breaks words at "=" too).
#
#   completion_test.sh COMPLETION_FILE
set -u

if [ $# -ne 1 ]; then
  echo "usage: $0 COMPLETION_FILE" >&2
  exit 2
fi
completion=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
passed=0
failed=0

scratch=$(mktemp -d "${TMPDIR:-/tmp}/talquin-completion-XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT

# offers TABLE-BYTES(printf format) WORD... -> the completions, one a line,
# for the last WORD; an empty TABLE leaves TALQUIN.INP out.
offers() {
  local table=$1
  shift
  rm -f "$scratch/TALQUIN.INP"
  # shellcheck disable=SC2059  # the table's bytes are given as a printf format
  [ -n "$table" ] && printf "$table" >"$scratch/TALQUIN.INP"
  (cd "$scratch" && bash --norc --noprofile -c '
    source "$1" || exit 1
    shift
    COMP_WORDS=(talquin "$@")
    COMP_CWORD=$#
    COMP_LINE="talquin $*"
    COMP_POINT=${#COMP_LINE}
    _talquin
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@")
}

expect() {  # DESCRIPTION WANTED(lines as one string) TABLE WORD...
  local what=$1 want=$2
  shift 2
  local got
  got=$(offers "$@")
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1))
    echo "ok:   $what"
  else
    failed=$((failed + 1))
    echo "FAIL: $what"
    echo "      wanted: $(printf '%s' "$want" | tr '\n' '|')"
    echo "      got:    $(printf '%s' "$got" | tr '\n' '|')"
  fi
}

registered=$(bash --norc --noprofile -c 'source "$1" && complete -p talquin' _ "$completion")
if [ "$registered" = "complete -o nospace -F _talquin talquin" ]; then
  passed=$((passed + 1))
  echo "ok:   registered for talquin, no space after a name"
else
  failed=$((failed + 1))
  echo "FAIL: registered as: $registered"
fi

table='id;"name";city\r\n1;Anna;Bonn\r\n'
expect "every column name of the header" $'id\nname\ncity' "$table" ""
expect "the names that begin so" "city" "$table" c
expect "the case of A to Z does not count" "city" "$table" CI
expect "nothing that does not begin so" "" "$table" x
# The quotes go before the blanks: a name in quotes behind a blank keeps
# them (and the shell gets them quoted).
expect "cleaned as the header scan cleans: one quote at each end, then blanks" \
  $'a\n\\"b\\"\nc\n\\"d\\"' '"a";""b"";"c   ";  "d"  \r\n' ""
expect "a name with a blank, quoted for the shell" 'first\ name' 'id;first name\r\n' f
expect "empty names left out, repeated ones once" $'a\nb\nB' 'a;;b;a; ;B\r\n' ""
expect "the header ends at the first CR; a CR LF table's LF is no part of it" \
  $'id\ncity' 'id;city\r\nx;y\r\n' ""
expect "the end-of-data mark ends the header" $'id\ncity' 'id;city\032;more\r\n' ""
expect "no table: nothing" "" "" ""
expect "a rule being typed: nothing (bash breaks at =)" "" "$table" city ==
expect "a value being typed: nothing" "" "$table" city == b
expect "then /q" "/q" "$table" city == bonn ""
expect "/q after the column alone" "/q" "$table" city /
expect "nothing but /q after the first word" "" "$table" city x

echo "completion_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
