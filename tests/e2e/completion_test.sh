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

# complete WORD... -> the completions, one a line, for the last WORD, on
# the TALQUIN.INP the scratch directory holds; anything bash says on
# standard error is part of the answer. A completion that makes the shell
# wait is cut off and answers "the shell waited".
complete_words() {
  # shellcheck disable=SC2016  # the script is the inner shell's, expanded there
  (cd "$scratch" && timeout 10 bash --norc --noprofile -c '
    source "$1" || exit 1
    shift
    COMP_WORDS=(talquin "$@")
    COMP_CWORD=$#
    COMP_LINE="talquin $*"
    COMP_POINT=${#COMP_LINE}
    _talquin
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" 2>&1) || echo "the shell waited"
}

# offers TABLE-BYTES(printf format) WORD... -> complete_words on that table;
# an empty TABLE leaves TALQUIN.INP out.
offers() {
  local table=$1
  shift
  rm -f "$scratch/TALQUIN.INP"
  # The table is given as a printf format, so its escapes make the bytes.
  # shellcheck disable=SC2059
  [ -n "$table" ] && printf "$table" >"$scratch/TALQUIN.INP"
  complete_words "$@"
}

compare() {  # DESCRIPTION WANTED GOT
  local what=$1 want=$2 got=$3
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

expect() {  # DESCRIPTION WANTED(lines as one string) TABLE WORD...
  local what=$1 want=$2
  shift 2
  compare "$what" "$want" "$(offers "$@")"
}

# expect_on DESCRIPTION WANTED WORD...: the TALQUIN.INP that is there now.
expect_on() {
  local what=$1 want=$2
  shift 2
  compare "$what" "$want" "$(complete_words "$@")"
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

# A table with LF line ends is one line: its "names" run across lines, and
# an empty one was an empty key of an array ("bad array subscript").
expect "LF line ends: the names that hold no LF" "id" 'id;city\n1;bonn\n2;x\n' ""
expect "LF line ends, the table ends in an empty field" "id" 'id;\n' ""
expect "a CR right after an LF is a byte of the header line" "city" 'id\n\r;city\r\nx;y\r\n' ""
expect "an empty table: nothing" "" '\032' ""
expect "NUL bytes are left out of the header line" $'id\ncity' 'id;ci\000ty\r\n' ""
: >"$scratch/TALQUIN.INP"
expect_on "an empty file: nothing" "" ""
long=$(printf '%040000d' 0)
expect "a header line longer than talquin reads: nothing" "" "a;$long\r\n" ""
expect "a header line as long as talquin reads" "a" "a;${long:0:32764}\r\n" a

# Nothing but a regular file is read, and only its start: the shell never
# waits for a named pipe or a device, nor reads a huge file whole.
rm -f "$scratch/TALQUIN.INP"
mkfifo "$scratch/TALQUIN.INP"
expect_on "a named pipe: nothing, at once" "" ""
rm -f "$scratch/TALQUIN.INP"
ln -s /dev/urandom "$scratch/TALQUIN.INP"
expect_on "a device: nothing, at once" "" ""
rm -f "$scratch/TALQUIN.INP"
ln -s "$scratch" "$scratch/TALQUIN.INP"
expect_on "a directory: nothing" "" ""
rm -f "$scratch/TALQUIN.INP"
printf 'id;city\r\n' >"$scratch/TALQUIN.INP"
truncate -s 20G "$scratch/TALQUIN.INP"
expect_on "a huge file: the header of its first 64 KiB" $'id\ncity' ""
rm -f "$scratch/TALQUIN.INP"
printf '%070000d;b\r\n' 0 >"$scratch/TALQUIN.INP"
expect_on "no line end in the first 64 KiB: nothing" "" ""

echo "completion_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
