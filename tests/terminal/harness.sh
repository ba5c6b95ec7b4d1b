# shellcheck shell=bash
# The harness of the terminal tests (sourced, not run): one tmux server for
# the whole test, the window's rows, waits with deadlines, the case loop and
# its report, and the table fed through a named pipe.
#
# A script that sources this sets $win (the case's window) and $case_dir
# through run_cases, and may define capture_filter to mask what differs from
# build to build.
#
# Every wait has a deadline in seconds of the wall clock, multiplied by
# TALQUIN_TEST_TIME_SCALE (a whole number; the sanitizer build sets it, since
# the code runs several times slower there). A wait ends as soon as what it
# waits for is there, so a large deadline costs only the failing case.
time_scale=${TALQUIN_TEST_TIME_SCALE:-1}
[[ $time_scale =~ ^[1-9][0-9]*$ ]] || time_scale=1
# How long a wait for something that must come may take, before the scale.
wait_seconds=10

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
# shellcheck disable=SC2154  # dir is set by harness_start
tmx() { tmux -f /dev/null -S "$dir/tmux.sock" "$@"; }

# ------------------------------------------------------------ time and waits
# poll SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds (status
# 0) or SECONDS times the scale have passed (status 1). COMMAND is tried once
# more at the deadline, so a machine too busy to poll often still sees it.
poll() {
  local now=${EPOCHREALTIME//[!0-9]/}
  local end=$((10#$now + $1 * 1000000 * time_scale))
  shift
  while :; do
    "$@" && return 0
    now=${EPOCHREALTIME//[!0-9]/}
    ((10#$now < end)) || break
    sleep 0.05
  done
  "$@"
}

# pause SECONDS: a fixed wait where nothing can be seen to wait for (a key
# the tool takes without showing it), longer under the scale.
pause() {
  local -a parts=()
  local i
  for ((i = 0; i < time_scale; i++)); do parts+=("$1"); done
  sleep "${parts[@]}"
}

problems=()
problem() { problems+=("$1"); }

# A case that needs the tool with tiny pieces of work (small_bin, set by the
# test script from its arguments) says it is skipped when none was given:
# `needs_small_bin || return`.
needs_small_bin() {
  [[ -n ${small_bin:-} ]] && return 0
  echo "skip ${FUNCNAME[1]#case_}: no tool with small pieces given"
  return 1
}

capture_filter() { cat; }
# The pane's rows, trailing blanks dropped, through capture_filter.
capture() { tmx capture-pane -p -t "$win" | sed -E 's/ +$//' | capture_filter; }
# The same, always 25 lines.
capture_rows() { capture | { cat; yes '' | head -n 25; } | head -n 25; }
screen_has() { capture | grep -Eq -- "$1"; }
screen_lacks() { ! screen_has "$1"; }
rows_are() { [[ $(capture_rows) == "$1" ]]; }

screen_diff() {  # WANT GOT
  diff -u --label expected --label screen <(printf '%s\n' "$1" | cat -n) <(printf '%s\n' "$2" | cat -n)
}

# wait_for WHEN COMMAND...: waits for COMMAND to succeed; a problem with the
# screen when it does not.
wait_for() {
  local when=$1
  shift
  poll "$wait_seconds" "$@" && return 0
  problem "$when; the screen:
$(capture | cat -n)"
  return 1
}

# Waits until the screen shows exactly the rows WANT (25 lines).
wait_rows() {  # WANT WHEN
  poll "$wait_seconds" rows_are "$1" && return 0
  problem "$2: the screen differs:
$(screen_diff "$1" "$(capture_rows)")"
  return 1
}

# Waits until some row of the screen matches the extended regex.
wait_text() {  # REGEX WHEN
  poll "$wait_seconds" screen_has "$1" && return 0
  problem "$2: '$1' did not appear; the screen:
$(capture | cat -n)"
  return 1
}

wait_file() {  # FILE WHEN
  poll "$wait_seconds" test -e "$1" && return 0
  problem "$2: the run did not end (no $(basename "$1"))"
  return 1
}

# ----------------------------------------------- the table as a named pipe
# TALQUIN.INP as a named pipe that the test holds open (for reading and
# writing, so that it never blocks): the run reads what is fed and waits for
# more until the pipe is closed.
feed_fd=""
pipe_table() { mkfifo "$case_dir/TALQUIN.INP"; }
feed_open() { exec {feed_fd}<>"$case_dir/TALQUIN.INP"; }
feed() { printf '%s\r\n' "$@" >&"$feed_fd"; }
feed_close() {
  exec {feed_fd}>&-
  feed_fd=""
}

# ------------------------------------------- an interactive shell in the window
keys() { tmx send-keys -t "$win" "$@"; }

# An interactive shell in the window, for the cases that need job control
# or a pipeline; the terminal's modes before the run go into stty.before.
open_shell() {  # SHELL...
  tmx new-session -d -s "$win" -x 80 -y 25 -c "$case_dir" \
    env -u NO87 -u TALQUIN_PRINTER LC_ALL=C.UTF-8 LANG=C.UTF-8 HOME="$case_dir" \
    PS1='$ ' ENV=/dev/null HISTFILE= LESS= LESSHISTFILE=- "$@"
  wait_text '^\$' "the shell's prompt" || return 1
  # Written under another name and renamed once whole: wait_file sees the
  # file as soon as it exists.
  keys -l 'stty -g >stty.tmp; mv stty.tmp stty.before'
  keys Enter
  wait_file "$case_dir/stty.before" "stty before the run"
}
shell_line() { keys -l "$1"; keys Enter; }
# Once the run has ended: the shell's modes are those from before.
shell_modes_back() {
  shell_line 'stty -g >stty.tmp; mv stty.tmp stty.after'
  wait_file "$case_dir/stty.after" "stty after the run" || return 1
  cmp -s "$case_dir/stty.before" "$case_dir/stty.after" ||
    problem "the terminal's modes differ after the run:
    before: $(<"$case_dir/stty.before")
    after:  $(<"$case_dir/stty.after")"
}
expect_rc() {  # STATUS WHEN
  wait_file "$case_dir/rc" "$2" || return 1
  local rc
  rc=$(<"$case_dir/rc")
  [[ $rc == "$1" ]] || problem "$2: exit status $rc, expected $1"
}

# ------------------------------------------------------- the tool's process
# The case's tool, its pid in $case_dir/pid (written by the case's window,
# or found by shell_tool_started).
tool_pid() { cat "$case_dir/pid" 2>/dev/null; }
# In an interactive shell (open_shell) the tool runs as a job of its own:
# its pid, found by its PROGRAM and the case's directory, goes into pid.
shell_tool_started() {  # PROGRAM
  local p
  for p in /proc/[0-9]*; do
    if [[ $(readlink "$p/exe" 2>/dev/null) == "$1" && $(readlink "$p/cwd" 2>/dev/null) == "$case_dir" ]]; then
      echo "${p#/proc/}" >"$case_dir/pid"
      return 0
    fi
  done
  return 1
}
# The tool's process is stopped (by the shell's job control or by SIGTTOU).
tool_stopped() { [[ $(cut -d ' ' -f 3 "/proc/$(tool_pid)/stat" 2>/dev/null) == T ]]; }
tool_gone() { [[ ! -e /proc/$(tool_pid) ]]; }
# The tool's process group is the terminal's foreground one (the shell has
# given it the terminal after fg): a Ctrl+Z now reaches it.
tool_in_front() {
  local stat fields
  stat=$(cat "/proc/$(tool_pid)/stat" 2>/dev/null) || return 1
  # The fields after the name in parentheses: state, ppid, pgrp, session,
  # tty, tpgid.
  read -ra fields <<<"${stat##*) }"
  [[ -n ${fields[5]:-} && ${fields[2]} == "${fields[5]}" ]]
}
# What the tool has read and written so far, in bytes (rchar and wchar of
# /proc/PID/io): a table it maps is not read through the calls that rchar
# counts, but a run that goes on writes its files.
bytes_read() { awk '/^[rw]char:/ { n += $2 } END { print n }' "/proc/$(tool_pid)/io" 2>/dev/null; }
# The tool has read or written more than BYTES by now.
read_beyond() {  # BYTES
  local now
  now=$(bytes_read)
  [[ -n $now ]] && ((now > $1))
}

# ------------------------------------------------------- start and the cases
# program_argument USAGE PATH: the program a test drives, as an absolute
# path in $program, and the running script's own in $self; exits with 2
# when PATH is no program.
program_argument() {
  if [[ -z $2 || ! -x $2 ]]; then
    echo "usage: $1" >&2
    exit 2
  fi
  # shellcheck disable=SC2034  # for the script that sources this
  program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
  # shellcheck disable=SC2034
  self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
}

# harness_start TEST TOOL...: exits with 77 when tmux or one of the TOOLs is
# missing; makes the scratch directory $dir and starts the test's tmux
# server with a session that lasts the whole test, so that the server does
# not exit between two cases (a new session would race its going away).
harness_start() {
  test_name=$1
  shift
  local tool
  for tool in tmux "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$test_name: $tool is not installed, skipped"
      exit 77
    fi
  done
  dir=$(mktemp -d)
  export LC_ALL=C.UTF-8  # tmux itself reads and captures UTF-8
  unset TMUX             # a run from inside tmux still gets a server of its own
  trap harness_cleanup EXIT
  trap 'exit 1' INT TERM HUP
  tmx new-session -d -s keeper -x 80 -y 25 "sleep 3600"
}
harness_cleanup() {
  [[ -n $feed_fd ]] && exec {feed_fd}>&-
  tmx kill-server >/dev/null 2>&1
  rm -rf "$dir"
}

# run_cases RUNNER NAME...: for each case NAME (empty names are skipped) a
# window $win and a directory $case_dir of its own, then RUNNER NAME, which
# notes what is wrong with problem. after_case, when a script defines it,
# runs after each. Prints a line a case and the totals; status 0 when all
# passed.
run_cases() {
  local runner=$1 name passed=0 failed=0
  shift
  for name in "$@"; do
    [[ -n $name ]] || continue
    win=$name
    case_dir=$dir/$name
    mkdir "$case_dir"
    problems=()
    "$runner" "$name"
    [[ -n $feed_fd ]] && feed_close
    declare -F after_case >/dev/null && after_case
    if ((${#problems[@]} == 0)); then
      passed=$((passed + 1))
      echo "ok   $name"
    else
      failed=$((failed + 1))
      echo "FAIL $name"
      printf '%s\n' "${problems[@]}" | sed 's/^/    /'
      [[ -s $case_dir/err ]] && sed 's/^/    stderr: /' "$case_dir/err"
    fi
    tmx kill-session -t "$win" >/dev/null 2>&1
  done
  echo "$test_name: $passed passed, $failed failed"
  ((failed == 0))
}
call_case() { "case_$1"; }
