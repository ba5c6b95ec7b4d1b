#!/usr/bin/env bash
# The tool at a Linux terminal as it is (tmux): progress on standard error
# while standard output goes to a file, the window's size changed during a
# run, a terminal without cursor addressing (TERM=dumb), and a UTF-8 locale
# that is named but not installed.
#   usage: linux_test.sh TALQUIN [TALQUIN_SMALL_PIECES] [CASE...]
# Exit status 0 when every case passes, 1 otherwise, 77 without tmux.
#
# Each case's window runs a small script of the case (run.sh in its
# directory) that starts the tool in the background, notes its pid, and
# writes its exit status to rc. Tables that must hold a run in a pass are a
# named pipe that the test fills bit by bit; the test waits for the tool to
# close the pipe (its open files in /proc) before it fills it for the next
# pass.
set -u
# shellcheck source-path=SCRIPTDIR source=harness.sh
source "$(dirname "$0")/harness.sh"

# Starts the window (WIDTH x HEIGHT) with run.sh of the case; ENV pairs go
# into its environment.
open_window() {  # WIDTH HEIGHT VAR=VALUE...
  local width=$1 height=$2
  shift 2
  tmx new-session -d -s "$win" -x "$width" -y "$height" -c "$case_dir" \
    env -u NO87 -u TALQUIN_PRINTER LC_ALL=C.UTF-8 LANG=C.UTF-8 "$@" bash "$case_dir/run.sh"
}

# run.sh: the tool with these arguments and redirections (one shell word
# list), in the background so that its pid is known (its standard input the
# terminal all the same); the window stays.
window_script() {  # COMMAND-TEXT
  cat >"$case_dir/run.sh" <<EOF
cd "$case_dir" || exit 1
while [ ! -e go ]; do sleep 0.05; done
$1 </dev/tty &
echo \$! >pid
wait \$!
echo \$? >rc
exec sleep 600
EOF
}
go() { : >"$case_dir/go"; }

ended() { [[ -s $case_dir/rc ]]; }
# The tool has not (or no longer) the table open.
table_closed() {
  local pid
  pid=$(tool_pid) || return 1
  [[ -n $pid ]] || return 1
  local fd
  for fd in "/proc/$pid/fd"/*; do
    [[ $(readlink "$fd" 2>/dev/null) == */TALQUIN.INP ]] && return 1
  done
  return 0
}
table_open() { ! table_closed && [[ -n $(tool_pid) ]]; }

# COUNT records of city Bonn, fed in TIMES slices with a pause after each.
feed_slowly() {  # FIRST COUNT TIMES PAUSE
  local first=$1 count=$2 times=$3 pause=$4 i n per
  per=$((count / times))
  for ((i = 0; i < times; i++)); do
    for ((n = 0; n < per; n++)); do printf '%d;Anna;Bonn\r\n' $((first + i * per + n)); done >&"$feed_fd"
    sleep "$pause"
  done
}

expect_status() {  # STATUS
  wait_for "the run did not end" ended || return 1
  local rc
  rc=$(<"$case_dir/rc")
  [[ $rc == "$1" ]] || problem "exit status $rc, expected $1"
}

# The same run with the table as a plain file and everything redirected:
# the bytes the tool writes there.
reference_run() {  # TABLE-FILE ARG...
  local table=$1
  shift
  rm -rf "$case_dir/ref"
  mkdir "$case_dir/ref"
  cp "$table" "$case_dir/ref/TALQUIN.INP"
  (cd "$case_dir/ref" && env -u NO87 LC_ALL=C.UTF-8 TERM=xterm "$bin" "$@" </dev/null >out.txt 2>err.txt)
}

same_file() {  # NAME A B
  cmp -s "$2" "$3" || problem "$1 differs from the run with everything redirected:
$(diff <(cat -A "$3") <(cat -A "$2") | head -20)"
}

# A run of COMMAND in a window of WIDTH x HEIGHT on the table as a named
# pipe: started, holding the table open, its header line fed.
start_piped_run() {  # COMMAND WIDTH HEIGHT
  pipe_table
  window_script "$1"
  open_window "$2" "$3"
  feed_open
  go
  wait_for "the run did not open the table" table_open || return 1
  feed 'id;name;city'
}

# The survey's table ends; the record pass gets the header and LINES records
# of city Bonn at once, and the end.
feed_record_pass() {  # LINES
  feed_close
  wait_for "the survey did not close the table" table_closed || return 1
  feed_open
  feed 'id;name;city'
  feed_slowly 1 "$1" 1 0
  feed_close
}

# ---------------------------------------------------------------- the cases

survey_lines=2000
record_lines=$survey_lines

progress() {  # PREFIX
  # Standard output to a file, standard error the terminal: after a second
  # of a pass its line shows, overwrites itself, and is gone at the end of
  # the pass; the file gets the usual bytes only. Under setsid the terminal
  # is not the run's controlling terminal and no job holds it for the run:
  # the line shows all the same.
  start_piped_run "$1 \"$bin\" city==bonn >out.txt" 80 25 || return
  feed_slowly 1 "$survey_lines" 20 0.1
  wait_for "no progress line in pass 1" \
    screen_has '^talquin: pass 1: [0-9.]+ k?B read, [0-9.]+ [kMG]?B/s$' || return
  if [[ $1 == setsid ]]; then
    [[ $(cut -d ' ' -f 6 "/proc/$(tool_pid)/stat") == "$(tool_pid)" ]] ||
      problem "the run is not in a session of its own"
  fi
  local rows
  rows=$(capture | grep -c 'talquin: pass')
  ((rows == 1)) || problem "the progress takes $rows rows, not one"
  feed_close
  wait_for "the survey did not close the table" table_closed || return
  wait_for "the progress line stayed after pass 1" screen_lacks 'talquin: pass' || return
  feed_open
  feed 'id;name;city'
  # The record pass ends with its last record, before the end of the pipe:
  # the test looks while the records come.
  feed_slowly 1 "$record_lines" 20 0.1 &
  local feeder=$!
  wait_for "no progress line in pass 2" screen_has '^talquin: pass 2: ' || { wait "$feeder"; return; }
  wait "$feeder"
  feed_close
  expect_status 0
  wait_for "the progress line stayed after the run" screen_lacks 'talquin' || return
  # The bytes: as with a plain table and everything redirected.
  {
    printf 'id;name;city\r\n'
    for ((n = 1; n <= survey_lines; n++)); do printf '%d;Anna;Bonn\r\n' "$n"; done
  } >"$case_dir/table"
  reference_run "$case_dir/table" city==bonn
  same_file "standard output" "$case_dir/out.txt" "$case_dir/ref/out.txt"
  same_file TALQUIN.OUT "$case_dir/TALQUIN.OUT" "$case_dir/ref/TALQUIN.OUT"
  same_file TALQUIN.OUX "$case_dir/TALQUIN.OUX" "$case_dir/ref/TALQUIN.OUX"
}
case_progress() { progress ""; }
case_progress_in_another_session() {
  command -v setsid >/dev/null 2>&1 || { echo "skip progress_in_another_session: no setsid"; return; }
  progress setsid
}

case_progress_of_the_threads() {
  # A regular table, read and sorted by the threads (the tool with small
  # stretches that take 100 ms each at least): each pass shows its progress,
  # with the share of the table, and the line goes at the end of the pass.
  needs_small_bin || return
  awk 'BEGIN { printf "id;name;city\r\n"; for (i = 1; i <= 20000; i++) printf "%d;Anna;Bonn\r\n", i }' \
    >"$case_dir/TALQUIN.INP"
  window_script "TALQUIN_TEST_CHUNK=4096 TALQUIN_TEST_PIECE=4096 TALQUIN_TEST_THREADS=4 \
TALQUIN_TEST_DELAY=100000 \"$small_bin\" city==bonn >out.txt"
  open_window 80 25
  go
  wait_for "no progress line of the survey threads" \
    screen_has '^talquin: pass 1: [0-9]+% of [0-9.]+ kB, [0-9.]+ [kMG]?B/s$' || return
  wait_for "no progress line of the record threads" \
    screen_has '^talquin: pass 2: [0-9]+% of [0-9.]+ kB, [0-9.]+ [kMG]?B/s$' || return
  expect_status 0
  wait_for "the progress line stayed after the run" screen_lacks 'talquin' || return
}

# The last row that is not empty, and whether it is the shell's prompt.
last_row() { capture | sed '/^$/d' | tail -n 1; }
last_row_is_prompt() { [[ $(last_row) == '$' ]]; }

progress_job_control() {  # TOSTOP (tostop or -tostop)
  # The progress line, Ctrl+Z, fg and bg in an interactive shell. Before a
  # stop the line is blanked, so that the shell's "Stopped" line stands
  # alone, and after fg it comes back at once; in the background it is not
  # written (it overwrote the shell's prompt, and under tostop the job
  # stopped at its first write: "Stopped (tty output)"), and back in front
  # it shows again at its next change.
  local lines=480
  pipe_table
  open_shell bash --norc --noprofile -i || return
  # The modes to be given back are those with the setting.
  rm "$case_dir/stty.before"
  shell_line "stty $1; stty -g >stty.tmp; mv stty.tmp stty.before"
  wait_file "$case_dir/stty.before" "stty $1" || return
  # The tool is the job itself, as typed at a prompt (in a subshell the
  # shell would see the subshell stop before the tool does).
  shell_line "$(printf '%q city==bonn >out.txt' "$bin")"
  wait_for "the run did not start" shell_tool_started "$bin" || return
  feed_open
  wait_for "the run did not open the table" table_open || return
  feed 'id;name;city'
  feed_slowly 1 "$lines" 12 0.1
  wait_for "no progress line in pass 1" screen_has '^talquin: pass 1: ' || return
  keys C-z
  wait_text 'Stopped' "after Ctrl+Z" || return
  # (The case goes on after this problem: the rest has its own.)
  wait_for "the progress line stayed above the shell's Stopped line" \
    screen_lacks 'talquin: pass'
  # Back in front, the line comes back while the run still waits for the
  # table's next line.
  shell_line 'fg'
  wait_for "no progress line at once after fg" screen_has '^talquin: pass 1: '
  keys C-z
  wait_for "no second stop" tool_stopped || return
  shell_line 'bg'
  wait_for "the job did not go on in the background" eval '! tool_stopped' || return
  # The screen cleared, so that only what comes from now on is seen there.
  shell_line 'clear'
  wait_for "the screen was not cleared" last_row_is_prompt || return
  feed_slowly $((lines + 1)) "$lines" 12 0.1
  tool_stopped && problem "the job stopped in the background (Stopped (tty output))"
  screen_lacks 'talquin: pass' ||
    problem "the progress line was written from the background: $(capture | grep 'talquin: pass')"
  last_row_is_prompt || problem "the shell's prompt was overwritten: '$(last_row)'"
  shell_line 'fg'
  feed_slowly $((2 * lines + 1)) "$lines" 12 0.1 &
  local feeder=$!
  wait_for "no progress line in front again" screen_has '^talquin: pass 1: '
  wait "$feeder"
  feed_close
  wait_for "the survey did not close the table" table_closed || return
  feed_open
  feed 'id;name;city'
  feed_slowly 1 $((3 * lines)) 1 0
  feed_close
  wait_for "the run did not end" tool_gone || return
  shell_line 'echo $? >rc.tmp; mv rc.tmp rc'
  expect_rc 0 "the end after fg"
  wait_for "the progress line stayed after the run" screen_lacks 'talquin: pass' || return
  shell_modes_back
  {
    printf 'id;name;city\r\n'
    for ((n = 1; n <= 3 * lines; n++)); do printf '%d;Anna;Bonn\r\n' "$n"; done
  } >"$case_dir/table"
  reference_run "$case_dir/table" city==bonn
  same_file "standard output" "$case_dir/out.txt" "$case_dir/ref/out.txt"
}
case_progress_job_control_tostop() { progress_job_control tostop; }
case_progress_job_control() { progress_job_control -tostop; }

log_complete() { tail -n 1 "$case_dir/TALQUIN.LOG" 2>/dev/null | grep -Eq '^[0-9]{2}-[0-9]{2}-[0-9]{4} '; }

progress_terminal_held() {  # RELEASE (key C-q, or kill)
  # Ctrl+S with standard output redirected is the terminal's own flow
  # control: it holds the terminal's output, not the run. The progress line
  # does not wait for the terminal (its first write after Ctrl+S held the
  # run until Ctrl+Q, and no signal ended that wait); only the run's last
  # words wait, after every file is complete: the line's clearing, which
  # Ctrl+Q lets out, or a kill ends.
  local lines=480
  start_piped_run "\"$bin\" city==bonn >out.txt" 80 25 || return
  feed_slowly 1 "$lines" 12 0.1
  wait_for "no progress line in pass 1" screen_has '^talquin: pass 1: ' || return
  tmx send-keys -t "$win" C-s
  pause 0.3
  feed_slowly $((lines + 1)) "$lines" 12 0.1
  feed_close
  wait_for "the survey did not end while the terminal was held" table_closed || return
  feed_open
  feed 'id;name;city'
  feed_slowly 1 $((2 * lines)) 1 0
  feed_close
  wait_for "the files were not complete while the terminal was held" log_complete || return
  if [[ $1 == kill ]]; then
    kill -TERM "$(tool_pid)"
    expect_status 143
  else
    # Still held a while later (nothing shows that it waits).
    pause 1
    ended && problem "the run ended before its progress line was cleared"
    tmx send-keys -t "$win" C-q
    expect_status 0
    wait_for "the progress line stayed after the run" screen_lacks 'talquin' || return
  fi
  {
    printf 'id;name;city\r\n'
    for ((n = 1; n <= 2 * lines; n++)); do printf '%d;Anna;Bonn\r\n' "$n"; done
  } >"$case_dir/table"
  reference_run "$case_dir/table" city==bonn
  same_file "standard output" "$case_dir/out.txt" "$case_dir/ref/out.txt"
  same_file TALQUIN.OUT "$case_dir/TALQUIN.OUT" "$case_dir/ref/TALQUIN.OUT"
}
case_progress_terminal_held() { progress_terminal_held C-q; }
case_progress_terminal_held_kill() { progress_terminal_held kill; }

# The longest row that holds the progress line, and whether it fits WIDTH.
progress_fits() {  # WIDTH
  local row
  row=$(capture | grep 'talquin: pass' | tail -n 1)
  [[ -n $row ]] && ((${#row} < $1))
}

screen_blank() { [[ -z $(capture | tr -d ' \n') ]]; }

progress_resize() {  # TERM
  # The window narrows to 30 columns during a pass and grows again: the
  # line is cut to the new width (its blanks ran past it and wrapped), and
  # after the run nothing of it stays (a stale "talquin: pass 1: 96" did,
  # where the terminal had joined the line with what it had split off).
  # Without ESC [ K (TERM=dumb) the blanks reach as far as the row does: a
  # stale "pass 1: 7.7 kB read," stayed beyond the line's own length.
  start_piped_run "TERM=$1 \"$bin\" city==bonn >out.txt" 100 30 || return
  feed_slowly 1 480 12 0.1
  wait_for "no progress line in pass 1" screen_has '^talquin: pass 1: ' || return
  tmx resize-window -t "$win" -x 30 -y 10
  wait_for "the window did not take the size 30x10" window_size_is 30x10 || return
  feed_slowly 481 480 12 0.1
  wait_for "the progress line does not fit 30 columns" progress_fits 30
  tmx resize-window -t "$win" -x 100 -y 30
  wait_for "the window did not take its size again" window_size_is 100x30 || return
  feed_slowly 961 480 12 0.1
  feed_record_pass 1440 || return
  expect_status 0
  wait_for "the progress line stayed after the run" screen_blank || return
}
case_progress_resize() { progress_resize xterm; }
case_progress_resize_dumb() { progress_resize dumb; }

case_progress_narrow_window() {
  # A window of 30 columns from the start: the line is cut to 29 of them, so
  # that the terminal never wraps it, and it takes one row.
  start_piped_run "\"$bin\" city==bonn >out.txt" 30 10 || return
  feed_slowly 1 480 12 0.1
  wait_for "no progress line cut to 29 columns" \
    screen_has '^talquin: pass 1: [0-9.]+ k?B read.{0,2}$' || return
  local rows row
  rows=$(capture | grep -c talquin)
  ((rows == 1)) || problem "the progress takes $rows rows, not one"
  row=$(capture | grep talquin)
  ((${#row} == 29)) || problem "the progress row has ${#row} characters, not 29: '$row'"
  feed_record_pass 480 || return
  expect_status 0
  wait_for "the progress line stayed after the run" screen_lacks 'talquin' || return
}

case_short_run_writes_nothing() {
  # A run shorter than a second shows no progress: nothing at all reaches
  # standard error, the terminal (not a carriage return, not a blank). The
  # key typed afterwards, echoed by the terminal, shows that the pane's
  # output was taken down.
  printf 'id;name;city\r\n1;Anna;Bonn\r\n2;Bob;Berlin\r\n' >"$case_dir/TALQUIN.INP"
  window_script "\"$bin\" city==bonn >out.txt"
  open_window 80 25
  tmx pipe-pane -t "$win" -o "cat >>'$case_dir/raw'"
  go
  expect_status 0
  tmx send-keys -t "$win" x
  poll 5 raw_is x || problem "the terminal got more than the key: $(cat -A "$case_dir/raw" | head -3)"
}

case_no_progress_without_terminal() {
  # Standard error to a file as well: no progress anywhere.
  start_piped_run "\"$bin\" city==bonn >out.txt 2>err.txt" 80 25 || return
  feed_slowly 1 1000 20 0.08
  feed_close
  wait_for "the survey did not close the table" table_closed || return
  feed_open
  feed 'id;name;city'
  feed_slowly 1 1000 20 0.08
  feed_close
  expect_status 0
  [[ ! -s $case_dir/err.txt ]] || problem "standard error got: $(cat -A "$case_dir/err.txt" | head -3)"
  screen_lacks 'talquin' || problem "the screen shows: $(capture | grep talquin)"
}

case_progress_not_at_the_screen() {
  # Standard output the terminal: no progress line, the run's own rows.
  start_piped_run "\"$bin\" city==bonn" 80 25 || return
  feed_slowly 1 1000 20 0.08
  screen_lacks 'talquin: pass' || problem "a progress line on the screen"
  feed_close
  wait_for "the survey did not end" screen_has '^A sum of 1001 lines\.$' || return
  feed_open
  feed 'id;name;city'
  feed_slowly 1 1000 20 0.08
  feed_close
  expect_status 0
  screen_lacks 'talquin: pass' || problem "a progress line on the screen"
}

long_name=$(repeat c 50)

# The window takes the new size; the tool learns it from its signal, which
# nothing on the screen shows: a moment for it before the next record.
window_size_is() { [[ $(tmx display-message -p -t "$win" '#{window_width}x#{window_height}') == "$1" ]]; }
# Scroll region and autowrap: the tool's last bytes may still be on their
# way to tmux when its exit status is known.
window_modes_are() {  # "UPPER LOWER WRAP"
  [[ $(tmx display-message -p -t "$win" '#{scroll_region_upper} #{scroll_region_lower} #{wrap_flag}') == "$1" ]]
}
resize_window() {  # WIDTH HEIGHT
  tmx resize-window -t "$win" -x "$1" -y "$2"
  wait_for "the window did not take the size $1x$2" window_size_is "$1x$2" || return
  pause 0.3
}
fail_row() { echo "Line $1 doesn't contains the correct value \"$long_name\""; }

case_resize() {
  # The window grows during the record pass: the next failing line uses the
  # new width (at 80 columns its quoted name goes to a row of its own); rows
  # shown are not redrawn; the last row stays blank; down to 1x1 and back
  # nothing breaks and the run ends normally.
  pipe_table
  window_script "\"$bin\" $long_name==x"
  open_window 80 25
  feed_open
  go
  feed "id;$long_name" '1;a' '2;b' '3;c' '4;d' '5;e' '6;f'
  wait_for "the survey did not start" screen_has "is in checking" || return
  feed_close
  wait_for "the survey did not end" screen_has '^A sum of 7 lines\.$' || return
  feed_open
  feed "id;$long_name" '1;a'
  wait_for "record 1 not shown in two rows" screen_has '^"c{50}"$' || return
  resize_window 100 30
  feed '2;b'
  wait_for "record 2 not shown in one row of 100 columns" screen_has "^$(fail_row 2)\$" || return
  local screen
  screen=$(capture)
  [[ $(sed -n 12p <<<"$screen") == "Line 1 doesn't contains the correct value" ]] ||
    problem "record 1's rows were changed: $(sed -n 12,13p <<<"$screen")"
  [[ -z $(sed -n 30p <<<"$screen") ]] || problem "the last row is not blank: $(sed -n 30p <<<"$screen")"
  [[ $(tmx display-message -p -t "$win" '#{scroll_region_lower}') == 28 ]] ||
    problem "the scroll region does not end above the new last row"
  # Smaller than the text: the window keeps the run's current row in view.
  resize_window 60 10
  feed '3;c'
  wait_for "record 3 not shown at 60 columns" screen_has '^"c{50}"$' || return
  screen=$(capture)
  [[ -z $(sed -n 10p <<<"$screen") ]] || problem "the last row of 10 is not blank: $(sed -n 10p <<<"$screen")"
  [[ $(tmx display-message -p -t "$win" '#{scroll_region_lower}') == 8 ]] ||
    problem "the scroll region does not end above the last of 10 rows"
  resize_window 1 1
  feed '4;d'
  pause 0.3
  resize_window 2 2
  feed '5;e'
  pause 0.3
  resize_window 80 25
  feed '6;f'
  feed_close
  expect_status 0
  wait_for "the totals after the resizing" screen_has '^Not found: 6 lines\.$' || return
  poll 5 window_modes_are "0 24 1" ||
    problem "scroll region and autowrap not given back after the run"
  [[ -f $case_dir/TALQUIN.OUX && $(wc -l <"$case_dir/TALQUIN.OUX") == 6 ]] ||
    problem "TALQUIN.OUX does not hold the six records"
}

# The screen, all ROWS rows, is exactly the file WANT (a line a row).
screen_is_file() {  # WANT ROWS
  [[ $(capture | { cat; yes '' | head -n "$2"; } | head -n "$2") == "$(<"$1")" ]]
}

resize_during_output() {  # WIDTH HEIGHT (the size in between)
  # The window shrinks and grows again while the record pass writes its
  # failing lines as fast as the terminal takes them. Bytes sent for one
  # size arrive after the change, and the terminal moves and rejoins rows
  # in its own way: the upper rows stayed in the old layout, the rest was
  # written over one row, and the totals were lost. Drawn anew at the next
  # line, the window ends as a run in a window of that size ends: its last
  # lines in the rows of the text window, the last row blank.
  local records=300000
  awk -v n="$records" 'BEGIN { printf "id;name;city\r\n"; for (i = 1; i <= n; i++) printf "%d;Bob;Berlin\r\n", i }' \
    >"$case_dir/TALQUIN.INP"
  window_script "\"$bin\" city==bonn"
  open_window 100 30
  go
  wait_for "no failing line shown" screen_has "^Line [0-9]+ doesn't contains" || return
  tmx resize-window -t "$win" -x "$1" -y "$2"
  wait_for "the window did not take the size $1x$2" window_size_is "$1x$2" || return
  tmx resize-window -t "$win" -x 100 -y 30
  wait_for "the window did not take its size again" window_size_is 100x30 || return
  ended && problem "the run ended before the window had its size again: the table is too short here"
  expect_status 0
  reference_run "$case_dir/TALQUIN.INP" city==bonn
  { tr -d '\r' <"$case_dir/ref/out.txt" | tail -n 28; echo; echo; } >"$case_dir/want"
  poll 5 screen_is_file "$case_dir/want" 30 ||
    problem "the screen after the run differs from the run's last lines:
$(diff "$case_dir/want" <(capture | { cat; yes '' | head -n 30; } | head -n 30) | head -20)"
  poll 5 window_modes_are "0 29 1" ||
    problem "scroll region and autowrap not given back after the run"
}
case_resize_during_output() { resize_during_output 40 10; }
case_resize_during_output_one_row() { resize_during_output 100 1; }
case_resize_during_output_one_cell_row() { resize_during_output 3 1; }

case_resize_at_prompt() {
  # The window shrinks while the exit prompt waits for its key: it is drawn
  # anew at once, the rows as the screen holds them, cut to the new width,
  # the prompt in the last row of the text window, the last row blank.
  printf 'id;city\r\n1;a\r\n' >"$case_dir/TALQUIN.INP"
  window_script "\"$bin\" town"
  open_window 80 25
  go
  wait_for "no exit prompt" screen_has '^Beliebige Taste zum Fortsetzen drücken$' || return
  tmx resize-window -t "$win" -x 40 -y 10
  wait_for "the window did not take the size 40x10" window_size_is 40x10 || return
  cat >"$case_dir/want" <<'EOF'
Maximum of 2 columns.
Minimum of 2 columns.
A sum of 2 lines.
Column 'town' not found.


STOP in Zeile Keine Zeilennummer in Modu

Beliebige Taste zum Fortsetzen drücken

EOF
  poll 5 screen_is_file "$case_dir/want" 10 ||
    problem "the window was not drawn anew at the prompt:
$(diff "$case_dir/want" <(capture | { cat; yes '' | head -n 10; } | head -n 10))"
  tmx send-keys -t "$win" x
  expect_status 1
  poll 5 window_modes_are "0 9 1" ||
    problem "scroll region and autowrap not given back after the run"
}

# The run cleared the window (as it does before drawing it anew) after the
# first OFFSET bytes of the pane's output.
drawn_anew_after() { tail -c +$(($1 + 1)) "$case_dir/raw" | grep -aqF $'\e[2J'; }

# The rows of a run in a window of WIDTH x HEIGHT that stops at the exit
# prompt, from its console as redirected output: each line in rows of
# WIDTH, an empty row and the prompt, the last HEIGHT - 1 of them in the
# text window and its last row blank; trailing blanks dropped, as capture
# drops them.
prompt_screen() {  # OUT-FILE WIDTH HEIGHT
  { tr -d '\r' <"$1" | fold -w "$2"; echo; echo 'Beliebige Taste zum Fortsetzen drücken'; } |
    tail -n $(($3 - 1)) | sed -E 's/ +$//'
  echo
}

resize_at_full_prompt() {  # WIDTHxHEIGHT
  # The window grows, or changes its width only, while the exit prompt of a
  # full window waits (the checking line of a long argument scrolled the
  # window): the whole screen is the window's rows as they were, cut to the
  # new width, the new rows below them blank, the prompt where it stood.
  local width=${1%x*} height=${1#*x} name
  name=$(repeat k 700)
  printf 'id;city\r\n1;a\r\n' >"$case_dir/TALQUIN.INP"
  window_script "\"$bin\" $name"
  open_window 80 25
  tmx pipe-pane -t "$win" -o "cat >>'$case_dir/raw'"
  go
  wait_for "no exit prompt" screen_has '^Beliebige Taste zum Fortsetzen drücken$' || return
  reference_run "$case_dir/TALQUIN.INP" "$name"
  prompt_screen "$case_dir/ref/out.txt" 80 25 >"$case_dir/want"
  poll 5 screen_is_file "$case_dir/want" 25 ||
    problem "the full window at the prompt differs:
$(diff "$case_dir/want" <(capture | { cat; yes '' | head -n 25; } | head -n 25))"
  local before
  before=$(stat -c %s "$case_dir/raw")
  tmx resize-window -t "$win" -x "$width" -y "$height"
  wait_for "the window did not take the size $1" window_size_is "$1" || return
  # The terminal's own layout may look right at once: the run's drawing
  # anew (it clears the window first) is what the screen must show.
  wait_for "the window was not drawn anew after the change to $1" drawn_anew_after "$before" || return
  { cut -c "1-$width" "$case_dir/want" | sed -E 's/ +$//'; yes '' | head -n $((height - 25)); } \
    >"$case_dir/want.$1"
  poll 5 screen_is_file "$case_dir/want.$1" "$height" ||
    problem "the window was not drawn anew at the prompt as $1:
$(diff "$case_dir/want.$1" <(capture | { cat; yes '' | head -n "$height"; } | head -n "$height"))"
  tmx send-keys -t "$win" x
  expect_status 1
  poll 5 window_modes_are "0 $((height - 1)) 1" ||
    problem "scroll region and autowrap not given back after the run"
}
case_resize_at_full_prompt_taller() { resize_at_full_prompt 80x30; }
case_resize_at_full_prompt_wider() { resize_at_full_prompt 100x25; }
case_resize_at_full_prompt_narrower() { resize_at_full_prompt 60x25; }
case_resize_at_full_prompt_larger() { resize_at_full_prompt 120x40; }

one_row_at_prompt() {  # START-SIZE SIZE-AT-PROMPT ROW
  # A window of one row (the text window's row, its last row outside the
  # window), from the start or at the exit prompt: the prompt's row as the
  # screen holds it, a key ends the wait, the terminal's modes given back.
  # A window of one row at the start was taken for 80x25: the prompt went
  # into the wrong row and never wrapped, its last letter written over the
  # last column.
  printf 'id;city\r\n1;a\r\n' >"$case_dir/TALQUIN.INP"
  window_script "\"$bin\" town"
  open_window "${1%x*}" "${1#*x}"
  go
  wait_for "no exit prompt" screen_has 'dr.cken$|^Beliebige|^n$' || return
  if [[ $2 != "$1" ]]; then
    tmx resize-window -t "$win" -x "${2%x*}" -y 1
    wait_for "the window did not take the size $2" window_size_is "$2" || return
  fi
  printf '%s\n' "$3" >"$case_dir/want"
  poll 5 screen_is_file "$case_dir/want" 1 ||
    problem "the prompt's row in a window of $2: '$(capture | head -n 1)', expected '$3'"
  answer_prompt x
  expect_status 1
  poll 5 window_modes_are "0 0 1" || problem "scroll region and autowrap not given back after the run"
}
case_one_row_at_prompt() { one_row_at_prompt 80x1 80x1 'Beliebige Taste zum Fortsetzen drücken'; }
case_one_row_narrow_at_prompt() { one_row_at_prompt 20x1 20x1 'Fortsetzen drücken'; }
case_one_cell_at_prompt() { one_row_at_prompt 1x1 1x1 'n'; }
case_one_row_after_resize_at_prompt() { one_row_at_prompt 80x25 30x1 'Beliebige Taste zum Fortsetzen'; }

raw_output() { tr -d '\r' <"$case_dir/raw"; }
raw_is() { [[ $(raw_output) == "$1" ]]; }
raw_has() { raw_output | grep -q -- "$1"; }

# Answers the exit prompt with KEY until the run ends: keys typed before the
# prompt reads are dropped, and that moment is not to be seen from outside.
answer_prompt() {  # KEY
  local i
  for ((i = 0; i < 5; i++)); do
    pause 0.5
    tmx send-keys -t "$win" "$1"
    poll 2 ended && return 0
  done
}

case_dumb_terminal() {
  # TERM=dumb: no escape sequence at all; the console is the redirected
  # output's text with LF line ends (the terminal adds its CR).
  printf 'id;%s\r\n1;a\r\n2;x\r\n3;b\r\n' "$long_name" >"$case_dir/TALQUIN.INP"
  window_script "TERM=dumb \"$bin\" $long_name==x"
  open_window 80 25
  tmx pipe-pane -t "$win" -o "cat >>'$case_dir/raw'"
  go
  expect_status 0
  reference_run "$case_dir/TALQUIN.INP" "$long_name==x"
  # tmux may still be passing the last bytes on to the pipe.
  poll 5 raw_is "$(tr -d '\r' <"$case_dir/ref/out.txt")" ||
    problem "the console differs from the redirected output:
$(diff <(tr -d '\r' <"$case_dir/ref/out.txt") <(raw_output) | head -20)"
  if grep -q $'\x1b' "$case_dir/raw"; then
    problem "escape sequences were sent: $(grep -ao $'\x1b.\{0,6\}' "$case_dir/raw" | cat -A | head -5)"
  fi
}

case_dumb_terminal_stop() {
  # A stop at a dumb terminal: the report and the exit prompt as text.
  printf 'id;city\r\n1;a\r\n' >"$case_dir/TALQUIN.INP"
  window_script "TERM=dumb \"$bin\" town"
  open_window 80 25
  tmx pipe-pane -t "$win" -o "cat >>'$case_dir/raw'"
  go
  wait_for "no exit prompt" screen_has 'Beliebige Taste zum Fortsetzen drücken' || return
  answer_prompt x
  expect_status 1
  poll 5 raw_has "^STOP in Zeile"
  grep -q $'\x1b' "$case_dir/raw" && problem "escape sequences were sent"
  raw_output | grep -q "^Column 'town' not found\.\$" || problem "no not-found line: $(raw_output | cat -A)"
  raw_output | grep -q "^STOP in Zeile" || problem "no stop report: $(raw_output | cat -A)"
}

locale_not_installed() {  # LANG
  # A UTF-8 locale that is only named, its set spelled either way: the
  # screen still shows UTF-8.
  printf 'id;city\r\n1;a\r\n' >"$case_dir/TALQUIN.INP"
  window_script "\"$bin\" town"
  tmx new-session -d -s "$win" -x 80 -y 25 -c "$case_dir" \
    env -u NO87 -u LC_ALL -u LC_CTYPE LANG="$1" bash "$case_dir/run.sh"
  go
  wait_for "the exit prompt not shown in UTF-8" \
    screen_has 'Beliebige Taste zum Fortsetzen drücken' || return
  answer_prompt x
  expect_status 1
}
case_locale_not_installed() { locale_not_installed xx_YY.UTF-8; }
case_locale_not_installed_utf8() { locale_not_installed xx_YY.utf8; }

# The bytes of the pane's output (pipe-pane) as hexadecimal pairs, one a
# line, for a look at single bytes whatever the terminal made of them.
raw_bytes() { od -An -v -tx1 "$case_dir/raw" | tr -s ' ' '\n' | sed '/^$/d'; }
raw_has_byte() { raw_bytes | grep -qx "$1"; }

control_bytes_in_locale() {  # LANG BYTE-IN-THE-SET...
  # An argument with code page 437 letters and with bytes that a terminal
  # taking 8-bit controls reads as controls (9Bh is CSI, 9Dh starts an
  # OSC). At a terminal whose locale is not UTF-8 each character is shown
  # in the locale's own set, or as '?': no byte of 80h-9Fh reaches the
  # terminal unless the set has a printable character there (they went out
  # as they were). Each BYTE must be in the output.
  local lang=$1 byte
  shift
  printf 'id;city\r\n1;a\r\n' >"$case_dir/TALQUIN.INP"
  # a, CSI 2 J, OSC 0;x BEL, a umlaut, sharp s, florin, C cedilla.
  window_script "\"$bin\" $'a\x9b2J\x9d0;x\x07\x84\xe1\x9f\x80'"
  tmx new-session -d -s "$win" -x 80 -y 25 -c "$case_dir" \
    env -u NO87 -u LC_ALL -u LC_CTYPE LANG="$lang" bash "$case_dir/run.sh"
  tmx pipe-pane -t "$win" -o "cat >>'$case_dir/raw'"
  go
  wait_for "no exit prompt" screen_has 'Beliebige Taste zum Fortsetzen dr' || return
  answer_prompt x
  expect_status 1
  local c1
  c1=$(raw_bytes | grep -E '^(8|9)[0-9a-f]$' | sort -u | tr '\n' ' ')
  for byte in "$@"; do
    c1=${c1/$byte /}
    raw_has_byte "$byte" || problem "the byte $byte did not reach the terminal"
  done
  [[ -z $c1 ]] || problem "bytes of 80h-9Fh reached the terminal: $c1"
}
# ASCII: every letter beyond it is a question mark.
case_control_bytes_in_c() {
  control_bytes_in_locale C || return
  ! raw_bytes | grep -qE '^[89a-f][0-9a-f]$' || problem "bytes beyond ASCII reached the terminal"
}
# Latin-1, named only: ä ß ƒ? Ç as E4 DF ? C7; ü of the prompt as FC.
case_control_bytes_in_latin1() { control_bytes_in_locale xx_YY.ISO-8859-1 e4 df c7 fc; }
# Windows-1252 has the florin at 83h, a printable character of its own.
case_control_bytes_in_cp1252() { control_bytes_in_locale xx_YY.CP1252 e4 df c7 fc 83; }
# EUC-JP has the letters in three bytes (8Fh first): a question mark each,
# as a character of several bytes may take two cells there.
case_control_bytes_in_euc_jp() { control_bytes_in_locale xx_YY.EUC-JP; }

# What the run wrote after its last escape sequence (the one that gives the
# screen back), CRs left out.
after_the_screen() {
  tr -d '\r' <"$case_dir/raw" | perl -0777 -ne 'print $1 if /\x1b\[[0-9;?]*[A-Za-z]([^\x1b]*)\z/s'
}

# Runs the case's window up to the exit prompt, with no hint before the
# key, answers it and waits for STATUS; then LINE (an extended regex) must
# show, and the run's last output after the screen is given back must match
# LAST (a glob).
hints_after_the_prompt() {  # STATUS LINE LAST
  open_window 80 25
  tmx pipe-pane -t "$win" -o "cat >>'$case_dir/raw'"
  go
  wait_for "no exit prompt" screen_has 'Beliebige Taste zum Fortsetzen drücken' || return 1
  screen_lacks '^talquin:' || problem "a hint before the key: $(capture | grep talquin)"
  answer_prompt x
  expect_status "$1"
  wait_for "no hint after the run" screen_has "$2" || return 1
  # shellcheck disable=SC2053  # LAST is a glob
  [[ $(after_the_screen) == $3 ]] ||
    problem "the hint is not the last output: $(cat -A "$case_dir/raw" | tail -3)"
}

case_hint_after_the_screen() {
  # A hint at the terminal comes after the exit prompt and after the screen
  # is given back: its bytes follow the last escape sequence of the run.
  printf '\xef\xbb\xbfid;city\r\n1;a\r\n' >"$case_dir/TALQUIN.INP"
  window_script "\"$bin\" id"
  hints_after_the_prompt 1 '^talquin: the first column name starts with a UTF-8 byte order mark' \
    '*talquin: the first column name*talquin: which is part of that name*' || return
  [[ $(tmx display-message -p -t "$win" '#{scroll_region_upper} #{scroll_region_lower}') == "0 24" ]] ||
    problem "the scroll region was not given back"
}

case_file_failure_after_the_screen() {
  # At a terminal the screen is cleared and the report names no file: the
  # line that names it and its reason comes after the exit prompt, once the
  # screen is given back, with the name that differs in case alone.
  printf 'id;city\r\n1;a\r\n' >"$case_dir/talquin.inp"
  window_script "\"$bin\" city"
  hints_after_the_prompt 2 '^talquin: TALQUIN.INP: No such file or directory$' \
    '*talquin: TALQUIN.INP: No such file or directory*talquin:   mv talquin.inp TALQUIN.INP*' ||
    return
  screen_has '^Datei nicht gefunden' || problem "no report: $(capture | cat -A)"
}

cases=(progress progress_in_another_session progress_of_the_threads progress_resize progress_resize_dumb progress_narrow_window short_run_writes_nothing progress_job_control
       progress_job_control_tostop progress_terminal_held progress_terminal_held_kill
       no_progress_without_terminal progress_not_at_the_screen resize resize_during_output
       resize_during_output_one_row resize_during_output_one_cell_row resize_at_prompt
       resize_at_full_prompt_taller resize_at_full_prompt_wider resize_at_full_prompt_narrower
       resize_at_full_prompt_larger one_row_at_prompt one_row_narrow_at_prompt one_cell_at_prompt one_row_after_resize_at_prompt
       dumb_terminal dumb_terminal_stop locale_not_installed locale_not_installed_utf8
       control_bytes_in_c
       control_bytes_in_latin1 control_bytes_in_cp1252 control_bytes_in_euc_jp hint_after_the_screen
       file_failure_after_the_screen)

# ---------------------------------------------------------------- the runner
program_argument "linux_test.sh TALQUIN [TALQUIN_SMALL_PIECES] [CASE...]" "${1:-}"
bin=$program
shift
# The tool with small stretches for its threads, if given.
small_bin=
if [[ -n ${1:-} && -x ${1:-} && ! -d ${1:-} ]]; then
  small_bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  shift
fi

harness_start linux_test perl

# The tool of a case that went wrong is not left running.
after_case() {
  local pid
  pid=$(tool_pid)
  [[ -n $pid ]] && ! ended && kill "$pid" 2>/dev/null
  return 0
}
(($# > 0)) && cases=("$@")
run_cases call_case "${cases[@]}"
