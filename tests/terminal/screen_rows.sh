# shellcheck shell=bash
# Helpers shared by the terminal tests (sourced, not run).

# repeat CHAR COUNT
repeat() {
  local out="" i
  for ((i = 0; i < $2; i++)); do out+=$1; done
  printf '%s' "$out"
}

# ROW|TEXT lines on stdin -> the 25 rows of the window
rows_of() {
  local -a row=()
  local line n
  for ((n = 1; n <= 25; n++)); do row[n]=""; done
  while IFS= read -r line; do row[${line%%|*}]=${line#*|}; done
  for ((n = 1; n <= 25; n++)); do printf '%s\n' "${row[n]}"; done
}

# A tmux server of the test's own, its socket in the scratch directory $dir,
# so it goes away with it.
# shellcheck disable=SC2154  # dir is set by the script that sources this
tmx() { tmux -f /dev/null -S "$dir/tmux.sock" "$@"; }
