#!/bin/bash
# make demo in a fresh build directory, as a newcomer's first command: it
# builds the tool alone (none of the tests, which make test builds) and
# runs it on the example table, in a scratch directory it names.
#
#   demo_test.sh SOURCE_DIR
#
# MAKE may name the make to use. The build is a Debug one, the quickest.
set -u

if [ $# -ne 1 ]; then
  echo "usage: $0 SOURCE_DIR" >&2
  exit 2
fi
source=$(cd "$1" && pwd) || exit 2
make_tool=${MAKE:-make}

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok:   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/talquin-demo-test-XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
build=$scratch/build

status=0
# The demo's own scratch directory goes into this test's.
TMPDIR=$scratch "$make_tool" -s -C "$source" BUILD="$build" TYPE=Debug CMAKE_FLAGS= demo \
  >"$scratch/demo.log" 2>&1 || status=$?
check "make demo ends with status 0 (got $status)" test "$status" -eq 0
check "the tool is built" test -x "$build/talquin"
programs=$(find "$build" -type f -perm -u+x -name '*test*' -o -type f -perm -u+x -name 'talquin_*')
if [ -z "$programs" ]; then
  pass "no test program is built"
else
  fail "no test program is built"
  printf '%s\n' "$programs" | sed 's/^/      built: /'
fi
check "the demo runs talquin city==bonn on the example" grep -q '^\$ talquin city==bonn' "$scratch/demo.log"
check "... which ends with status 0" grep -q '^(exit status 0)$' "$scratch/demo.log"
check "... and shows the kept file" grep -q '^--- TALQUIN.OUT$' "$scratch/demo.log"
check "... in the directory it names" test -f "$(sed -n 's/^The result files stay in //p' "$scratch/demo.log")/TALQUIN.OUT"
if [ "$failed" -ne 0 ]; then sed 's/^/      /' "$scratch/demo.log"; fi

echo "demo_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
