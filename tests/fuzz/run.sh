#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, all at once, each on its kept
# corpus under tests/fuzz/corpus/<target>/.
#
#   tests/fuzz/run.sh <build-dir> [seconds per target]
#
# <build-dir> is a build configured with -DTALQUIN_FUZZ=ON and clang. The
# kept corpus is only read: the inputs found on the way go to a scratch
# directory. A target that finds a crash, a hang, a sanitizer report or a
# result that differs from its model leaves the input in
# <build-dir>/fuzz-findings/ and makes the script fail; copy the input into
# the target's corpus once the fault is mended, so that it stays covered.
set -euo pipefail

build=${1:?usage: run.sh <build-dir> [seconds per target]}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
targets=(line_reading_fuzz rule_fuzz fields_fuzz number_text_fuzz stretch_survey_fuzz)

findings="$build/fuzz-findings"
mkdir -p "$findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

pids=()
for target in "${targets[@]}"; do
  binary="$build/fuzzers/$target"
  [ -x "$binary" ] || { echo "missing $binary: build with -DTALQUIN_FUZZ=ON first" >&2; exit 2; }
  mkdir -p "$scratch/$target"
  "$binary" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" \
    "$scratch/$target" "$here/corpus/$target" >"$scratch/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$target: $(grep -E '^Done [0-9]+ runs' "$scratch/$target.log" || echo "done")"
  else
    failed=1
    echo "$target: FAILED, its log:"
    tail -n 60 "$scratch/$target.log"
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "inputs that show the faults are in $findings" >&2
  exit 1
fi
