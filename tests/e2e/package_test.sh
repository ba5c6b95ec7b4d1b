#!/bin/bash
# Builds the Debian package with CPack, looks at its contents and control
# fields, unpacks it into a scratch root and runs the binary and the bash
# completion from there, then installs and purges it with dpkg in a second
# scratch root (its own dpkg database) and looks for leftovers; lintian,
# where it is installed, must have nothing to say. Nothing is installed into
# the machine.
#
#   package_test.sh BUILD_DIR VERSION
#
# Exit status 0 when every check passes, 1 otherwise, 77 without dpkg-deb.
set -u

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR VERSION" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
version=$2
cpack_tool=${CPACK:-cpack}

for tool in dpkg-deb dpkg "$cpack_tool"; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool is not installed"; exit 77; }
done

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok:   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/talquin-package-XXXXXX") || exit 2
# CPack's install rewrites the build directory's manifest; the one there
# before is put back at the end.
manifest=$build/install_manifest.txt
had_manifest=no
if [ -f "$manifest" ]; then
  cp -p "$manifest" "$scratch/saved_manifest.txt" && had_manifest=yes
fi
finish() {
  if [ "$had_manifest" = yes ]; then
    cp -p "$scratch/saved_manifest.txt" "$manifest"
  else
    rm -f "$manifest"
  fi
  rm -rf "$scratch"
}
trap finish EXIT

# --- build --------------------------------------------------------------------
# The package goes to a directory of the test's own, so that a package made
# by hand in the build directory is left alone.
if (cd "$build" && "$cpack_tool" -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1; then
  pass "cpack -G DEB builds the package"
else
  fail "cpack -G DEB builds the package"
  sed 's/^/      /' "$scratch/cpack.log"
  echo "package_test: $passed passed, $failed failed"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$scratch/out/talquin_${version}_${arch}.deb
check "the package is named talquin_${version}_${arch}.deb" test -f "$deb"
[ -f "$deb" ] || { echo "package_test: $passed passed, $failed failed"; exit 1; }

# --- contents and control fields ------------------------------------------------
dpkg-deb --contents "$deb" | awk '{print $NF}' | sed 's|^\./||; s|/$||' | sort >"$scratch/contents"
for path in usr/bin/talquin usr/share/man/man1/talquin.1.gz \
            usr/share/bash-completion/completions/talquin usr/share/doc/talquin/copyright \
            usr/share/doc/talquin/changelog.gz; do
  check "the package holds $path" grep -qxF "$path" "$scratch/contents"
done
unexpected=$(grep -v -e '^usr$' -e '^usr/bin' -e '^usr/share$' -e '^usr/share/man' \
  -e '^usr/share/bash-completion' -e '^usr/share/doc' "$scratch/contents")
check "the package holds nothing else${unexpected:+ (also: $unexpected)}" test -z "$unexpected"
field() { dpkg-deb -f "$deb" "$1"; }
check "Package: talquin" test "$(field Package)" = talquin
check "Version: $version" test "$(field Version)" = "$version"
check "Architecture: $arch" test "$(field Architecture)" = "$arch"
check "the maintainer is a name and a mail address" \
  grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+\.[a-z]+>$' <<<"$(field Maintainer)"
check "the description has a summary and a long text" \
  test "$(field Description | wc -l)" -ge 2
check "the dependencies name the C library" grep -q libc6 <<<"$(field Depends)"

# --- lintian ---------------------------------------------------------------------
# Debian users and packagers run lintian first: it has nothing to say.
if command -v lintian >/dev/null 2>&1; then
  # As root lintian warns about being run so, which says nothing of the package.
  as_root=()
  [ "$(id -u)" -ne 0 ] || as_root=(--allow-root)
  lintian_said=$(lintian "${as_root[@]}" "$deb" 2>&1)
  if [ -z "$lintian_said" ]; then
    pass "lintian says nothing of the package"
  else
    fail "lintian says nothing of the package"
    printf '%s\n' "$lintian_said" | sed 's/^/      /'
  fi
else
  echo "skip: lintian is not installed"
fi

# --- unpacked into a scratch root ------------------------------------------------
root=$scratch/root
dpkg-deb -x "$deb" "$root"
binary=$root/usr/bin/talquin
check "the unpacked binary is executable" test -x "$binary"
check "the unpacked binary answers --version with talquin $version" \
  test "$("$binary" --version </dev/null | head -n 1)" = "talquin $version"
work=$scratch/work
mkdir -p "$work"
printf 'id;"name";city\r\n1;Anna;Bonn\r\n2;Bernd;Berlin\r\n' >"$work/TALQUIN.INP"
status=0
(cd "$work" && "$binary" city==bonn </dev/null >"$scratch/console.txt" 2>"$scratch/errors.txt") || status=$?
check "the unpacked binary checks a table (status $status)" test "$status" -eq 0
printf '2;Bernd;Berlin\r\n' >"$scratch/expected.oux"
check "its TALQUIN.OUX holds the failing record" cmp -s "$work/TALQUIN.OUX" "$scratch/expected.oux"
completion=$root/usr/share/bash-completion/completions/talquin
names=$(cd "$work" && bash --norc --noprofile -c '
  source "$1" || exit 1
  COMP_WORDS=(talquin ""); COMP_CWORD=1; _talquin
  printf "%s\n" "${COMPREPLY[@]}"' _ "$completion")
check "the unpacked completion offers the column names" test "$names" = $'id\nname\ncity'
if command -v groff >/dev/null 2>&1; then
  check "the packaged manual page renders without warnings" \
    test -z "$(gzip -dc "$root/usr/share/man/man1/talquin.1.gz" | groff -ww -man -z 2>&1)"
fi

# --- dpkg -i and dpkg --purge in a root of its own --------------------------------
# A scratch root with an empty dpkg database: the package's dependencies are
# not there, which is all that --force-depends lets pass.
dpkg_root=$scratch/dpkg-root
mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates"
: >"$dpkg_root/var/lib/dpkg/status"
: >"$dpkg_root/var/lib/dpkg/available"
if dpkg --root="$dpkg_root" --force-depends --force-not-root -i "$deb" >"$scratch/dpkg.log" 2>&1; then
  pass "dpkg -i installs the package"
  check "the installed binary is in usr/bin" test -x "$dpkg_root/usr/bin/talquin"
  if dpkg --root="$dpkg_root" --force-not-root --purge talquin >>"$scratch/dpkg.log" 2>&1; then
    pass "dpkg --purge removes the package"
  else
    fail "dpkg --purge removes the package"
    sed 's/^/      /' "$scratch/dpkg.log"
  fi
  left=$(cd "$dpkg_root" && find . -path ./var -prune -o -print | grep -vx '\.')
  check "nothing is left after the purge${left:+ (left: $left)}" test -z "$left"
elif grep -qi 'requested operation requires superuser\|Permission denied' "$scratch/dpkg.log"; then
  echo "skip: dpkg cannot work on a scratch root as this user"
else
  fail "dpkg -i installs the package"
  sed 's/^/      /' "$scratch/dpkg.log"
fi

echo "package_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
