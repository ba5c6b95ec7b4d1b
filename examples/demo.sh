#!/bin/sh
# Runs talquin on the example table in a scratch directory, so the checkout
# stays clean, and shows the result files.
set -e
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/talquin-demo-XXXXXX")
cp "$here/TALQUIN.INP" "$scratch/"
cd "$scratch"
echo "\$ talquin city==bonn      (in $scratch)"
status=0
"$tool" city==bonn || status=$?
echo "(exit status $status)"
for f in TALQUIN.OUT TALQUIN.OUX TALQUIN.LOG TALQUIN.TIT; do
  echo
  echo "--- $f"
  # The files hold code page 437 bytes; show them as the terminal's text.
  if command -v iconv >/dev/null 2>&1; then iconv -f CP437 -t UTF-8 "$f"; else cat "$f"; fi
done
echo
echo "The result files stay in $scratch"
