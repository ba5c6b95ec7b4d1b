#!/bin/bash
# Installs talquin into a scratch prefix, checks what arrived there, runs the
# installed binary on a small table, and removes it again with make
# uninstall: exactly what the install into that prefix wrote, and the
# directories that only the project uses; installs into two prefixes are
# removed each on its own.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
#
# CMAKE may name the cmake to use (default: cmake from PATH), MAKE the make.
set -u

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SOURCE_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
source=$(cd "$2" && pwd) || exit 2
cmake_tool=${CMAKE:-cmake}
make_tool=${MAKE:-make}

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok:   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }
skip() { echo "skip: $1"; }
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/talquin-install-XXXXXX") || exit 2
prefix=$scratch/prefix
work=$scratch/work
mkdir -p "$prefix" "$work"

# cmake --install rewrites the build directory's manifest; the one there
# before is put back at the end.
manifest=$build/install_manifest.txt
saved_manifest=$scratch/saved_manifest.txt
had_manifest=no
if [ -f "$manifest" ]; then
  cp -p "$manifest" "$saved_manifest" && had_manifest=yes
fi
finish() {
  if [ "$had_manifest" = yes ]; then
    cp -p "$saved_manifest" "$manifest"
  else
    rm -f "$manifest"
  fi
  rm -rf "$scratch"
}
trap finish EXIT

# --- install -----------------------------------------------------------------
if env -u DESTDIR "$cmake_tool" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  pass "cmake --install into a scratch prefix"
else
  fail "cmake --install into a scratch prefix"
  sed 's/^/      /' "$scratch/install.log"
fi
test_manifest=$scratch/manifest.txt
if [ -f "$manifest" ]; then
  cp "$manifest" "$test_manifest"
else
  : >"$test_manifest"
fi

binary=$prefix/bin/talquin
page=$prefix/share/man/man1/talquin.1.gz
check "bin/talquin is installed and executable" test -f "$binary" -a -x "$binary"
check "share/man/man1/talquin.1.gz is installed" test -f "$page"
if [ -f "$page" ]; then
  gzip -dc "$page" >"$scratch/talquin.1"
  check "the installed page is the one of the source tree, compressed" \
    cmp -s "$scratch/talquin.1" "$source/docs/talquin.1"
fi

completion=$prefix/share/bash-completion/completions/talquin
check "share/bash-completion/completions/talquin is installed" test -f "$completion"
check "share/doc/talquin/copyright is installed" test -f "$prefix/share/doc/talquin/copyright"
check "share/doc/talquin/changelog.gz is the one of the source tree" \
  cmp -s <(gzip -dc "$prefix/share/doc/talquin/changelog.gz") "$source/packaging/changelog"

# --- the manual page -----------------------------------------------------------
if ! command -v groff >/dev/null 2>&1; then
  skip "groff is not installed: the page is not checked"
elif [ -f "$page" ]; then
  groff_output=$(groff -ww -man -z "$scratch/talquin.1" 2>&1)
  if [ -z "$groff_output" ]; then
    pass "groff -ww -man -z is silent on the installed page"
  else
    fail "groff -ww -man -z is silent on the installed page"
    printf '%s\n' "$groff_output" | sed 's/^/      /'
  fi
fi
if ! command -v man >/dev/null 2>&1; then
  skip "man is not installed: man -l is not tried"
elif [ -f "$page" ]; then
  rendered=$(MANPAGER=cat MANWIDTH=80 man -l "$page" 2>/dev/null)
  if printf '%s\n' "$rendered" | grep -q '^NAME' &&
     printf '%s\n' "$rendered" | grep -q 'check one column of a semicolon'; then
    pass "man -l renders the installed page"
  else
    fail "man -l renders the installed page"
  fi
fi

# --- the installed binary on a small table ---------------------------------------
printf 'id;name;city\r\n1;Anna;Bonn\r\n2;Bernd;Berlin\r\n3;Clara;"BONN"\r\n' >"$work/TALQUIN.INP"
if [ -x "$binary" ]; then
  status=0
  (cd "$work" && "$binary" city==bonn </dev/null >"$scratch/console.txt" 2>&1) || status=$?
  check "the installed binary ends with exit status 0 (got $status)" test "$status" -eq 0
  printf 'id;name;city\r\n1;Anna;Bonn\r\n3;Clara;"BONN"\r\n' >"$scratch/expected.out"
  check "TALQUIN.OUT holds the header line and the passing records" \
    cmp -s "$work/TALQUIN.OUT" "$scratch/expected.out"
  printf '2;Bernd;Berlin\r\n' >"$scratch/expected.oux"
  check "TALQUIN.OUX holds the failing record" cmp -s "$work/TALQUIN.OUX" "$scratch/expected.oux"
else
  fail "the installed binary can be run"
fi

# --- uninstall: exactly what the manifest lists, and the project's directories -----
# The install's own manifest, kept by the place it went to.
kept_manifest() {  # kept_manifest PLACE
  printf '%s\n' "$build/install_manifests/$(printf '%s' "$1" | sha256sum | cut -c1-64)"
}
same_lines() { [ "$(cat "$1")" = "$(cat "$2")" ]; }
check "the install keeps its manifest for make uninstall, by its prefix" \
  same_lines "$(kept_manifest "$prefix")" "$test_manifest"
outside=0
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  case $file in
    "$prefix"/*) ;;
    *) outside=$((outside + 1)); echo "      listed outside the prefix: $file" ;;
  esac
done <"$test_manifest"
check "the manifest lists bin/talquin" grep -qxF "$binary" "$test_manifest"
check "the manifest lists share/man/man1/talquin.1.gz" grep -qxF "$page" "$test_manifest"
check "the manifest lists the bash completion" grep -qxF "$completion" "$test_manifest"
check "the manifest lists nothing outside the prefix" test "$outside" -eq 0
# Shared directories keep what others put there.
mkdir -p "$prefix/share/doc/other"
: >"$prefix/share/doc/other/copyright"
: >"$prefix/share/man/man1/other.1"
if [ "$outside" -eq 0 ] &&
  "$make_tool" -s -C "$source" BUILD="$build" PREFIX="$prefix" uninstall >"$scratch/uninstall.log" 2>&1; then
  pass "make uninstall"
else
  fail "make uninstall"
  sed 's/^/      /' "$scratch/uninstall.log"
fi
left=$(find "$prefix" ! -type d ! -name other.1 ! -path '*/doc/other/*')
if [ -z "$left" ]; then
  pass "make uninstall leaves no file of the project in the prefix"
else
  fail "make uninstall leaves no file of the project in the prefix"
  printf '%s\n' "$left" | sed 's/^/      left: /'
fi
check "make uninstall removes share/doc/talquin" test ! -e "$prefix/share/doc/talquin"
check "make uninstall leaves the others' files" \
  test -f "$prefix/share/doc/other/copyright" -a -f "$prefix/share/man/man1/other.1"
check "make uninstall leaves the shared directories, also when empty" \
  test -d "$prefix/bin" -a -d "$prefix/share/bash-completion/completions"

# A file that is no part of the install keeps its directory.
if [ "$outside" -eq 0 ] &&
  env -u DESTDIR "$cmake_tool" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  : >"$prefix/share/doc/talquin/notes"
  "$make_tool" -s -C "$source" BUILD="$build" PREFIX="$prefix" uninstall >"$scratch/uninstall.log" 2>&1
  check "a file not installed keeps share/doc/talquin" test -f "$prefix/share/doc/talquin/notes"
  check "... and the installed ones go" test ! -e "$prefix/share/doc/talquin/copyright"
else
  fail "cmake --install a second time"
fi

# --- two prefixes: each uninstall removes its own -----------------------------------
first=$scratch/first
second=$scratch/second
if env -u DESTDIR "$cmake_tool" --install "$build" --prefix "$first" >"$scratch/install.log" 2>&1 &&
  env -u DESTDIR "$cmake_tool" --install "$build" --prefix "$second" >>"$scratch/install.log" 2>&1; then
  "$make_tool" -s -C "$source" BUILD="$build" PREFIX="$first" uninstall >"$scratch/uninstall.log" 2>&1
  check "make uninstall PREFIX=first removes the first prefix's files" \
    test -z "$(find "$first" ! -type d)"
  check "... and leaves every file of the second, installed last" \
    test "$(find "$second" ! -type d | wc -l)" -eq "$(grep -c '' "$test_manifest")"
  status=0
  "$make_tool" -s -C "$source" BUILD="$build" PREFIX="$first" uninstall >"$scratch/uninstall.log" 2>&1 ||
    status=$?
  check "a second make uninstall PREFIX=first finds nothing to remove and fails" test "$status" -ne 0
  check "... and says so" grep -q "nothing to uninstall" "$scratch/uninstall.log"
  check "... and leaves the second prefix alone" \
    test "$(find "$second" ! -type d | wc -l)" -eq "$(grep -c '' "$test_manifest")"
  "$make_tool" -s -C "$source" BUILD="$build" PREFIX="$second" uninstall >"$scratch/uninstall.log" 2>&1
  check "make uninstall PREFIX=second removes the second prefix's files" \
    test -z "$(find "$second" ! -type d)"
else
  fail "cmake --install into two prefixes"
  sed 's/^/      /' "$scratch/install.log"
fi

# --- DESTDIR: the files under it, named with it -------------------------------------
stage=$scratch/stage
if DESTDIR="$stage" "$cmake_tool" --install "$build" --prefix /usr >"$scratch/install.log" 2>&1; then
  check "DESTDIR: bin/talquin under it" test -x "$stage/usr/bin/talquin"
  "$make_tool" -s -C "$source" BUILD="$build" DESTDIR="$stage" PREFIX=/usr uninstall \
    >"$scratch/uninstall.log" 2>&1
  check "make uninstall DESTDIR=... PREFIX=/usr removes the files under DESTDIR" \
    test -z "$(find "$stage" ! -type d)"
else
  fail "cmake --install with DESTDIR"
  sed 's/^/      /' "$scratch/install.log"
fi
check "no kept manifest is left of the test's installs" \
  test -z "$(for p in "$prefix" "$first" "$second" "$stage/usr"; do f=$(kept_manifest "$p"); [ ! -e "$f" ] || echo "$f"; done)"

echo "install_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
