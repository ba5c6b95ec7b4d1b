#!/bin/bash
# README's worked example against the tool itself: the table it shows is
# written with CR LF line ends, the tool runs with its output on a pipe,
# and what README says it prints and what it says the result files hold
# must be the bytes (each console line ends with CR LF, as README says;
# the log's time stamp is masked on both sides).
#
#   readme_test.sh README TOOL
set -u

if [ $# -ne 2 ]; then
  echo "usage: $0 README TOOL" >&2
  exit 2
fi
readme=$1
tool=$(cd "$(dirname "$2")" && pwd)/$(basename "$2") || exit 2

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok:   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/talquin-readme-XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT

# The indented block after the first line that ends with MARKER, its four
# blanks taken off; an empty line inside it stays, the block ends at the
# first line of text.
block_after() {  # block_after MARKER
  awk -v marker="$1" '
    !inside && !begun && length($0) >= length(marker) &&
      substr($0, length($0) - length(marker) + 1) == marker { inside = 1; next }
    inside && /^    / { for (; held > 0; held--) print ""; print substr($0, 5); begun = 1; next }
    inside && /^$/ { if (begun) held++; next }
    inside && begun { exit }
  ' "$readme"
}
# Every line with CR LF at its end.
crlf() { sed 's/$/\r/'; }
mask() { sed -E 's/[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}/MM-DD-YYYY HH:MM:SS/'; }

# shellcheck disable=SC2016  # README's backquotes, not a command
block_after '`TALQUIN.INP` (every line ends with CR LF):' | crlf >"$scratch/TALQUIN.INP"
# shellcheck disable=SC2016  # README's backquotes, not a command
block_after '`talquin city==bonn` prints' | crlf >"$scratch/console.expected"
block_after 'The result files:' >"$scratch/files.block"
if [ ! -s "$scratch/TALQUIN.INP" ] || [ ! -s "$scratch/console.expected" ] ||
  [ ! -s "$scratch/files.block" ]; then
  fail "README shows the table, the console and the result files of the worked example"
  echo "readme_test: $passed passed, $failed failed"
  exit 1
fi

status=0
(cd "$scratch" && set -o pipefail && "$tool" city==bonn </dev/null 2>"$scratch/err" | cat >"$scratch/console") ||
  status=$?
if [ "$status" -eq 0 ]; then pass "the worked example ends with status 0"; else fail "status $status"; fi
if cmp -s "$scratch/console" "$scratch/console.expected"; then
  pass "the console is what README shows, byte for byte, CR LF at each line's end"
else
  fail "the console is what README shows, byte for byte, CR LF at each line's end"
  diff <(od -c "$scratch/console.expected") <(od -c "$scratch/console") | sed 's/^/      /'
fi
if [ ! -s "$scratch/err" ]; then pass "nothing on standard error"; else fail "standard error"; fi

# The result files side by side: each column starts where its name does,
# and holds the file's lines down to its last line of text.
header=$(head -n 1 "$scratch/files.block")
for name in TALQUIN.OUT TALQUIN.OUX TALQUIN.LOG TALQUIN.TIT; do
  rest=${header#*"$name"}
  start=$((${#header} - ${#rest} - ${#name} + 1))
  next=${rest%%TALQUIN*}
  width=$((${#name} + ${#next}))
  [ "$name" = TALQUIN.TIT ] && width=1000
  tail -n +2 "$scratch/files.block" |
    awk -v start="$start" -v width="$width" '
      { line = substr($0, start, width); sub(/ +$/, "", line); rows[NR] = line; if (line != "") last = NR }
      END { for (i = 1; i <= last; i++) print rows[i] }' | crlf | mask >"$scratch/$name.expected"
  if cmp -s <(mask <"$scratch/$name") "$scratch/$name.expected"; then
    pass "$name is what README shows"
  else
    fail "$name is what README shows"
    diff <(od -c "$scratch/$name.expected") <(mask <"$scratch/$name" | od -c) | sed 's/^/      /'
  fi
done

echo "readme_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
