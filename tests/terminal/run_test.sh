#!/usr/bin/env bash
# The tool at a real terminal: runs talquin in tmux windows of 80x25 and looks
# at the screen, the keys, the exit prompt, the result files, the exit status
# and the terminal's modes afterwards.
#   usage: run_test.sh TALQUIN [TALQUIN_SMALL_PIECES]
# Exit status 0 when every case passes, 1 otherwise, 77 without tmux.
#
# A run that must wait for the test reads TALQUIN.INP from a named pipe: the
# test writes the table's lines into it bit by bit, holding the run in the
# survey pass or in the record check pass while it sends keys. The table is
# read twice, so the pipe is filled twice: once for the survey, which counts
# the lines, then again for the record pass.
set -u
# shellcheck source-path=SCRIPTDIR source=harness.sh
source "$(dirname "$0")/harness.sh"

# Lines of the tables, all checked with city==bonn.
header='id;Name;city'
pass() { echo "$1;Anna;Bonn"; }
fail() { echo "$1;Bob;Berlin"; }
fail_line() { echo "Line $1 doesn't contains the correct value \"city\""; }
title='TALQUIN - CSV-table checking.'
prompt='Beliebige Taste zum Fortsetzen drücken'

# -------------------------------------------------------- the run in a window
# body_NAME runs in the case's window, in its directory. run_tool notes the
# terminal's modes before and after the run and the run's exit status; a
# small perl parent keeps that status when Ctrl+C or Ctrl+\ kills the tool, without
# changing the way the tool itself takes the signal.
run_tool() { run_command "$bin" "$@"; }
run_command() {
  stty -g >stty.before
  perl -e '
    my $rc_file = shift;
    $SIG{INT} = $SIG{QUIT} = "IGNORE";
    my $pid = fork;
    if ($pid == 0) { $SIG{INT} = $SIG{QUIT} = "DEFAULT"; exec @ARGV; exit 127; }
    open(my $p, ">", "pid") or die; print $p "$pid\n"; close($p);
    waitpid($pid, 0);
    my $status = ($? & 127) ? 128 + ($? & 127) : $? >> 8;
    open(my $rc, ">", $rc_file) or die; print $rc "$status\n"; close($rc);
  ' rc.tmp "$@"
  stty -g >stty.after
  mv rc.tmp rc
}

# ------------------------------------------------------ helpers of the harness
# A key's effect is not always visible at once (Ctrl+S, Ctrl+P): the test
# gives the watcher this long to take the key before it writes more input.
key_settle=0.5
# How long the test looks for something that must not happen.
quiet_time=1.5

# The rows of a run with city==bonn up to the found line, for a table of
# SUM lines of three columns.
run_head() {
  echo "1|$title"
  echo "2|$banner2"
  echo "3|$banner3"
  echo "4|Checking column 'city==bonn'."
  echo "5|Column: city"
  echo "6|Value: bonn"
  echo "7|The file 'TALQUIN.INP' is in checking..."
  echo "8|Maximum of 3 columns."
  echo "9|Minimum of 3 columns."
  echo "10|A sum of $1 lines."
  echo "11|Sorting by column 3"
}

# The report place at the end of a row differs from build to build: masked.
capture_filter() { sed -E 's/[0-9A-F]{4}:[0-9A-F]{4}$/ssss:oooo/'; }

# The screen must still show WANT after a while: nothing new appears.
keep_rows() {  # WANT WHEN
  sleep "$quiet_time"
  local got
  got=$(capture_rows)
  [[ $got == "$1" ]] && return 0
  problem "$2: the screen changed:
$(screen_diff "$1" "$got")"
  return 1
}

# The run ends with STATUS, and the terminal has the modes it had before.
expect_end() {  # STATUS
  wait_file "$case_dir/rc" "the end of the run" || return 1
  local rc
  rc=$(<"$case_dir/rc")
  [[ $rc == "$1" ]] || problem "exit status $rc, expected $1"
  if ! cmp -s "$case_dir/stty.before" "$case_dir/stty.after"; then
    problem "the terminal's modes differ after the run:
    before: $(<"$case_dir/stty.before")
    after:  $(<"$case_dir/stty.after")"
  fi
  expect_screen_modes "after the run"
}

# Scroll region, autowrap and cursor as the tool found them (tmux's own
# start values for a new window). The tool's last bytes may still be on
# their way to tmux when its exit status is known: the test waits for them.
screen_modes() {
  tmx display-message -p -t "$win" \
    '#{scroll_region_upper} #{scroll_region_lower} #{wrap_flag} #{cursor_flag}'
}
screen_modes_given_back() { [[ $(screen_modes) == "0 $((window_rows - 1)) 1 1" ]]; }
expect_screen_modes() {  # WHEN
  poll 5 screen_modes_given_back ||
    problem "$1: scroll region, autowrap and cursor are '$(screen_modes)', expected '0 $((window_rows - 1)) 1 1'"
}

# The run is still waiting (at the exit prompt) after a while.
expect_waiting() {  # WHEN
  sleep "$quiet_time"
  [[ ! -e $case_dir/rc ]] || problem "$1: the run ended; it should still wait"
}

# The file holds exactly these lines, each with CR LF.
expect_file() {  # FILE LINE...
  local file=$1
  shift
  if [[ ! -f $case_dir/$file ]]; then
    problem "$file is missing"
    return
  fi
  local want=$dir/want.tmp
  : >"$want"
  (($# == 0)) || printf '%s\r\n' "$@" >"$want"
  cmp -s "$want" "$case_dir/$file" || problem "$file differs:
$(diff -u --label expected --label "$file" <(cat -A "$want") <(cat -A "$case_dir/$file"))"
}

expect_no_result_files() {
  local file
  for file in TALQUIN.LOG TALQUIN.OUT TALQUIN.OUX TALQUIN.TIT; do
    [[ ! -e $case_dir/$file ]] || problem "$file was created"
  done
}

# TALQUIN.INP as a table file: the lines, each with CR LF.
table() { printf '%s\r\n' "$@" >"$case_dir/TALQUIN.INP"; }

# The survey pass reads LINES lines and ends: the pipe is opened, filled and
# closed once the run holds it open too; then the run's record pass is fed
# through a new opening of the pipe (once the survey has seen the end, so
# the two never mix).
feed_survey() {  # LINE...
  feed_open
  feed "$@"
  wait_text "^The file 'TALQUIN.INP' is in checking\.\.\.$" "the survey pass" || return 1
  feed_close
  wait_text "^A sum of $# lines\.$" "the end of the survey pass" || return 1
  feed_open
}

# The keyboard modes of a run: keys one by one, unechoed, no flow control,
# signal keys on. Read from outside the window.
keyboard_modes_set() {
  local tty flags flag
  tty=$(tmx display-message -p -t "$win" '#{pane_tty}')
  # shellcheck disable=SC2020  # blanks and semicolons both end a flag
  flags=$(stty -F "$tty" -a 2>/dev/null | tr ' ;' '\n\n')
  for flag in -icanon -echo -ixon isig; do
    grep -qx -- "$flag" <<<"$flags" || return 1
  done
}

wait_keyboard_modes() {  # WHEN
  poll 5 keyboard_modes_set && return 0
  local tty
  tty=$(tmx display-message -p -t "$win" '#{pane_tty}')
  problem "$1: the terminal is not in the keyboard's modes (-icanon -echo -ixon isig):
$(stty -F "$tty" 2>&1)"
  return 1
}

# The size of a case's window: 80x25 unless the case sets it before
# open_window (after_case sets it back).
window_columns=80
window_rows=25
# After each case: the size back, and a tool that is still running (its case
# went wrong) killed, so that it cannot go on beside the next cases.
after_case() {
  window_columns=80
  window_rows=25
  local pid exe
  pid=$(cat "$case_dir/pid" 2>/dev/null)
  [[ -n $pid && ! -e $case_dir/rc ]] || return 0
  exe=$(readlink "/proc/$pid/exe" 2>/dev/null)
  [[ -n $exe && ($exe == "$bin" || $exe == "$small_bin") ]] && kill -KILL "$pid" 2>/dev/null
  return 0
}

# Starts the case's window running body_NAME; VAR=VALUE pairs go into its
# environment.
open_window() {  # VAR=VALUE...
  tmx new-session -d -s "$win" -x "$window_columns" -y "$window_rows" -c "$case_dir" \
    env -u NO87 -u TALQUIN_PRINTER LC_ALL=C.UTF-8 LANG=C.UTF-8 "$@" \
    bash "$self" --inside "$name" "$bin"
}

# ---------------------------------------------------------------- the cases
# case_NAME prepares its directory, opens its window and drives it; it calls
# problem for everything that is not as expected.

body_clear_start() {
  local i
  for ((i = 1; i <= 24; i++)); do printf 'junk %02d %s\n' "$i" "$(repeat '#' 60)"; done
  printf 'junk 25 %s' "$(repeat '#' 60)"
  run_tool city==bonn
}
case_clear_start() {
  # The screen full of junk, the last row too: all of it goes, and the run
  # starts in the top-left corner.
  table "$header" "$(pass 1)" "$(fail 2)"
  open_window
  wait_rows "$({
    run_head 3
    echo "12|$(fail_line 2)"
    echo '13|Read: 2 lines.'
    echo '14|Not found: 1 lines.'
  } | rows_of)" "the normal end" || return
  expect_end 0
}

body_scroll() { run_tool city==bonn; }
case_scroll() {
  # 11 lines, 30 failing records and the two totals: 43 lines in a text
  # window of 24 rows. The last 23 stand in rows 1 to 23, the cursor waits
  # in row 24 and row 25 is never written.
  local -a lines=() records=("$header")
  local n
  mapfile -t lines < <(run_head 31 | cut -d '|' -f 2-)
  for ((n = 1; n <= 30; n++)); do
    records+=("$(fail "$n")")
    lines+=("$(fail_line "$n")")
  done
  lines+=('Read: 30 lines.' 'Not found: 30 lines.')
  table "${records[@]}"
  open_window
  wait_rows "$(for ((n = 1; n <= 23; n++)); do echo "$n|${lines[n + 19]}"; done | rows_of)" \
    "the normal end" || return
  expect_end 0
}

body_form_feed_tab() { run_tool $'city==x\fy\tz'; }
case_form_feed_tab() {
  # The form feed clears the screen where the checking line and the value
  # line print it; the tab after it goes on to column 9. The value does not
  # match, so the record fails.
  table "$header" "$(pass 1)"
  open_window
  wait_rows "$(rows_of <<EOF
1|y       z
2|The file 'TALQUIN.INP' is in checking...
3|Maximum of 3 columns.
4|Minimum of 3 columns.
5|A sum of 2 lines.
6|Sorting by column 3
7|$(fail_line 1)
8|Read: 1 lines.
9|Not found: 1 lines.
EOF
  )" "the normal end" || return
  expect_end 0
}

# The screen's rows joined, blanks dropped: a text that the window's width
# breaks into rows of its own.
screen_text() { capture | tr -d ' \n'; }
screen_text_has() { [[ $(screen_text) == *"$1"* ]]; }

body_tab_narrow() { run_tool $'a\tb'; }
# A tab in a window narrower than 8 columns: no tab stop of 9, 17, ... is in
# reach, so the tab ends at the row's end (a tab at the row's end takes a
# blank of the next row). It wrote blanks for ever: the run never reached
# its stop, and no signal ended it. The column is not found: the stop, the
# exit prompt, a key. ROWS are those of the not-found line,
# "Column 'a<tab>b' not found.", which must stand among the last rows.
tab_narrow() {  # WIDTH ROWS
  window_columns=$1
  window_rows=200
  table "$header" "$(pass 1)"
  open_window
  wait_for "the exit prompt" screen_text_has "BeliebigeTastezumFortsetzendrücken" || return
  local rows
  rows=$(capture)
  [[ $rows == *$'\n'"$2"$'\n'* ]] || problem "the not-found line is not in these rows:
$2
the screen's last rows:
$(tail -40 <<<"$rows" | cat -n)"
  expect_waiting "at the exit prompt"
  keys x
  expect_end 1
}
case_tab_narrow_1() { tab_narrow 1 "$(printf '%s\n' C o l u m n '' "'" a '' b "'" '' n o t '' f o u n d .)"; }
case_tab_narrow_2() { tab_narrow 2 "$(printf '%s\n' Co lu mn " '" a "b'" ' n' ot ' f' ou nd .)"; }
case_tab_narrow_3() { tab_narrow 3 "$(printf '%s\n' Col umn " 'a" '' "b'" not ' fo' und .)"; }
case_tab_narrow_5() { tab_narrow 5 "$(printf '%s\n' Colum "n 'a" "b' no" 't fou' nd.)"; }
case_tab_narrow_7() { tab_narrow 7 "$(printf '%s\n' Column "'a" "b' not" found.)"; }
body_tab_narrow_1() { body_tab_narrow; }
body_tab_narrow_2() { body_tab_narrow; }
body_tab_narrow_3() { body_tab_narrow; }
body_tab_narrow_5() { body_tab_narrow; }
body_tab_narrow_7() { body_tab_narrow; }

body_umlaut_report() { run_tool a; }
case_umlaut_report() {
  # A line of 32,767 bytes is one byte too long: the report, in German with
  # its umlaut, wraps at column 80; an empty line, then the exit prompt.
  perl -e 'print "a" x 32767, "\r\n"' >"$case_dir/TALQUIN.INP"
  local report='Unzulässiger Funktionsaufruf in Zeile Keine Zeilennummer in Modul TALQUIN  an Adresse ssss:oooo'
  local want
  want=$(rows_of <<EOF
1|$title
2|$banner2
3|$banner3
4|Checking column 'a'.
5|Column: a
6|Value:
7|The file 'TALQUIN.INP' is in checking...
9|${report:0:80}
10|${report:80}
12|$prompt
EOF
  )
  open_window
  wait_rows "$want" "the failure" || return
  expect_waiting "at the exit prompt"
  keys y
  expect_end 2
  wait_rows "$want" "after the key"
  expect_no_result_files
}

body_exit_prompt() { run_tool; }
case_exit_prompt() {
  # The stop without an argument waits at the prompt. Ctrl+S and Ctrl+C do
  # not end the wait; one ordinary key does, and it is not echoed.
  local want
  want=$(rows_of <<EOF
1|$title
2|$banner2
3|$banner3
4|Syntax: TALQUIN column [/q]
5|column is the column name.
6|Using /q TALQUIN stops not during errors.
9|STOP in Zeile Keine Zeilennummer in Modul TALQUIN  an Adresse ssss:oooo
11|$prompt
EOF
  )
  open_window
  wait_rows "$want" "the stop" || return
  expect_waiting "at the exit prompt"
  keys C-s
  expect_waiting "after Ctrl+S at the exit prompt"
  keys C-c
  expect_waiting "after Ctrl+C at the exit prompt"
  keys x
  expect_end 1
  wait_rows "$want" "after the key"
}

body_prompt_first_key() { run_tool; }
case_prompt_first_key() {
  # A key pressed as soon as the prompt shows ends the wait: the keys typed
  # before the prompt are dropped, and the next one is taken at once (the
  # prompt slept for 150 ms first and then dropped what had come, this key
  # too, so the run went on waiting). The test looks for the prompt without
  # pausing between looks.
  open_window
  local now end
  now=${EPOCHREALTIME//[!0-9]/}
  end=$((10#$now + wait_seconds * 1000000 * time_scale))
  until screen_has "^$prompt\$"; do
    now=${EPOCHREALTIME//[!0-9]/}
    ((10#$now < end)) || { problem "no exit prompt: $(capture | cat -n)"; return; }
  done
  keys x
  expect_end 1
}

body_kill_at_prompt() { run_tool; }
case_kill_at_prompt() {
  # A kill is nobody at the keyboard: the exit prompt stops waiting and the
  # run ends with the status of its stop.
  open_window
  wait_text "^$prompt\$" "the exit prompt" || return
  wait_file "$case_dir/pid" "the tool's process id" || return
  kill -TERM "$(<"$case_dir/pid")"
  expect_end 1
}

body_interrupt_survey() { run_tool city==bonn; }
case_interrupt_survey() {
  # Ctrl+C while the survey pass waits for the table's next line:
  # "*Unterbrochen*" at the start of the line after the file line, then the
  # prompt. A key typed before does not end the prompt's wait. No result
  # file has been made yet.
  pipe_table
  open_window
  feed_open
  feed "$header" "$(pass 1)"
  wait_text "^The file 'TALQUIN.INP' is in checking\.\.\.$" "the survey pass" || return
  keys q
  pause "$key_settle"
  keys C-c
  local want
  want=$({
    run_head 0 | head -n 7
    echo '8|*Unterbrochen*'
    echo "9|$prompt"
  } | rows_of)
  wait_rows "$want" "after Ctrl+C" || return
  expect_waiting "at the exit prompt"
  keys Enter
  expect_end 130
  wait_rows "$want" "after the key"
  expect_no_result_files
}

body_interrupt_records() { run_tool city==bonn; }
case_interrupt_records() {
  # Ctrl+C while the record pass waits for record 5 of 9: the text right
  # behind the last console line, the prompt, and every result file holding
  # what was written before.
  pipe_table
  open_window
  # shellcheck disable=SC2046  # one argument per table line (they hold no blanks)
  feed_survey "$header" $(for n in 1 2 3 4 5 6 7 8 9; do pass "$n"; done) || return
  feed "$header" "$(pass 1)" "$(fail 2)" "$(pass 3)" "$(fail 4)"
  wait_text "^$(fail_line 4)$" "the record pass" || return
  wait_keyboard_modes "while the run waits for its input"
  keys C-c
  local want
  want=$({
    run_head 10
    echo "12|$(fail_line 2)"
    echo "13|$(fail_line 4)"
    echo '14|*Unterbrochen*'
    echo "15|$prompt"
  } | rows_of)
  wait_rows "$want" "after Ctrl+C" || return
  expect_waiting "at the exit prompt"
  keys Space
  expect_end 130
  expect_file TALQUIN.TIT "$header"
  expect_file TALQUIN.OUT "$header" "$(pass 1)" "$(pass 3)"
  expect_file TALQUIN.OUX "$(fail 2)" "$(fail 4)"
  expect_file TALQUIN.LOG 'Searching for column "city".' '' "$(fail 2)" '' "$(fail 4)" ''
}

body_interrupt_fast_output() { run_tool city==bonn; }
case_interrupt_fast_output() {
  # Ctrl+C while failing lines pour onto the screen faster than the
  # terminal shows them: the report and the prompt still come, right below
  # a whole failing line (the lines the terminal had not taken yet may be
  # left out), and the run waits at the prompt.
  bonn_table 400000 1
  open_window
  wait_text "^$(fail_line '[0-9]+')\$" "the failing lines" || return
  keys C-c
  wait_text "^$prompt\$" "the prompt after Ctrl+C" || return
  capture | grep -B1 -x -- '\*Unterbrochen\*' | head -n 1 | grep -Eqx -- "$(fail_line '[0-9]+')" ||
    problem "the report is not right below a whole failing line; the screen:
$(capture | cat -n)"
  expect_waiting "at the exit prompt"
  keys Enter
  expect_end 130
}

body_pause() { run_tool city==bonn; }
case_pause() {
  # Ctrl+S while the record pass waits for record 2: the records fed during
  # the pause are not shown, not even the one the run was waiting for, since
  # the pause comes before the next step after its reading. Any key ends the
  # pause; so does Ctrl+C, without interrupting the run.
  pipe_table
  open_window
  # shellcheck disable=SC2046  # one argument per table line (they hold no blanks)
  feed_survey "$header" $(for n in 1 2 3 4 5 6; do pass "$n"; done) || return
  feed "$header" "$(fail 1)"
  wait_text "^$(fail_line 1)$" "the record pass" || return
  keys C-s
  pause "$key_settle"
  feed "$(fail 2)" "$(fail 3)"
  keep_rows "$({
    run_head 7
    echo "12|$(fail_line 1)"
  } | rows_of)" "paused by Ctrl+S"
  keys x
  wait_rows "$({
    run_head 7
    echo "12|$(fail_line 1)"
    echo "13|$(fail_line 2)"
    echo "14|$(fail_line 3)"
  } | rows_of)" "after a key ended the pause" || return
  # The second pause comes while the run waits for record 4, which passes
  # and shows nothing; record 5 must wait for the end of the pause.
  keys C-s
  pause "$key_settle"
  feed "$(pass 4)" "$(fail 5)"
  keep_rows "$({
    run_head 7
    echo "12|$(fail_line 1)"
    echo "13|$(fail_line 2)"
    echo "14|$(fail_line 3)"
  } | rows_of)" "paused by Ctrl+S again"
  keys C-c
  wait_text "^$(fail_line 5)$" "after Ctrl+C ended the pause" || return
  feed "$(fail 6)"
  feed_close
  wait_rows "$({
    run_head 7
    echo "12|$(fail_line 1)"
    echo "13|$(fail_line 2)"
    echo "14|$(fail_line 3)"
    echo "15|$(fail_line 5)"
    echo "16|$(fail_line 6)"
    echo '17|Read: 6 lines.'
    echo '18|Not found: 5 lines.'
  } | rows_of)" "the normal end" || return
  expect_end 0
}

body_printer_echo() { run_tool city==bonn; }
case_printer_echo() {
  # Ctrl+P switches the copy to the printer on, and again off. Each time the
  # run waits for a record that passes and shows nothing, so the switch
  # comes before the next console line whichever step takes it.
  pipe_table
  open_window TALQUIN_PRINTER="$case_dir/printer.txt"
  # shellcheck disable=SC2046  # one argument per table line (they hold no blanks)
  feed_survey "$header" $(for n in 1 2 3 4 5 6 7 8; do pass "$n"; done) || return
  feed "$header" "$(fail 1)" "$(pass 2)"
  wait_text "^$(fail_line 1)$" "the record pass" || return
  keys C-p
  pause "$key_settle"
  feed "$(pass 3)" "$(fail 4)" "$(fail 5)"
  wait_text "^$(fail_line 5)$" "after Ctrl+P" || return
  keys C-p
  pause "$key_settle"
  feed "$(pass 6)" "$(fail 7)" "$(fail 8)"
  feed_close
  wait_rows "$({
    run_head 9
    echo "12|$(fail_line 1)"
    echo "13|$(fail_line 4)"
    echo "14|$(fail_line 5)"
    echo "15|$(fail_line 7)"
    echo "16|$(fail_line 8)"
    echo '17|Read: 8 lines.'
    echo '18|Not found: 5 lines.'
  } | rows_of)" "the normal end" || return
  expect_end 0
  expect_file printer.txt "$(fail_line 4)" "$(fail_line 5)"
}

# The table of the threads cases: LINES records of Anna in Bonn, every
# EVERY-th one Bob in Berlin instead.
bonn_table() {  # LINES EVERY
  awk -v lines="$1" -v every="$2" 'BEGIN { printf "id;Name;city\r\n"
    for (i = 1; i <= lines; i++) printf (i % every ? "%d;Anna;Bonn\r\n" : "%d;Bob;Berlin\r\n"), i }' \
    >"$case_dir/TALQUIN.INP"
}
# The same table run in ref/ by the line reader alone, for the files of a
# run on the threads to be compared with.
one_thread_reference() {
  mkdir "$case_dir/ref"
  ln "$case_dir/TALQUIN.INP" "$case_dir/ref/TALQUIN.INP"
  (cd "$case_dir/ref" && TALQUIN_TEST_THREADS=1 "$small_bin" city==bonn >out.txt </dev/null)
}
expect_as_one_thread() {  # FILE...
  local f
  for f in "$@"; do
    cmp -s "$case_dir/ref/$f" "$case_dir/$f" || problem "$f differs from a run on one thread"
  done
}

body_pause_threads() {
  # SMALL_BIN comes from the window's environment (open_window).
  # shellcheck disable=SC2153
  local bin=$SMALL_BIN
  run_tool city==bonn >out.txt
}
case_pause_threads() {
  # Ctrl+S with the console redirected, while the threads read and sort a
  # plain table (the tool with tiny pieces, so the record pass lasts some
  # seconds): a redirected run takes no keys, so Ctrl+S is the terminal's
  # own flow control and the run goes on to its end, with the bytes a run on
  # one thread writes.
  needs_small_bin || return
  bonn_table 150000 3
  one_thread_reference
  open_window SMALL_BIN="$small_bin" TALQUIN_TEST_CHUNK=61 TALQUIN_TEST_PIECE=5 TALQUIN_TEST_THREADS=4
  local t size
  for ((t = 0; t < 100; t++)); do
    size=$(stat -c %s "$case_dir/TALQUIN.OUT" 2>/dev/null || echo 0)
    ((size > 65536)) && break
    sleep 0.05
  done
  ((size > 65536)) || { problem "the record pass did not begin"; return; }
  keys C-s
  expect_end 0
  keys C-q
  expect_as_one_thread TALQUIN.OUT TALQUIN.OUX TALQUIN.TIT out.txt
}

body_threads_at_the_terminal() {
  # shellcheck disable=SC2153  # SMALL_BIN comes from the window's environment
  local bin=$SMALL_BIN
  run_tool city==bonn
}
case_threads_at_the_terminal() {
  # At the terminal, too, both passes of a regular table go through the
  # threads, and the screen shows what one thread shows.
  needs_small_bin || return
  bonn_table 300 100
  open_window SMALL_BIN="$small_bin" TALQUIN_TEST_CHUNK=97 TALQUIN_TEST_PIECE=89 \
    TALQUIN_TEST_THREADS=4 TALQUIN_TEST_WAY="$case_dir/way"
  wait_rows "$({
    run_head 301
    echo "12|$(fail_line 100)"
    echo "13|$(fail_line 200)"
    echo "14|$(fail_line 300)"
    echo '15|Read: 300 lines.'
    echo '16|Not found: 3 lines.'
  } | rows_of)" "the whole run on the screen" || return
  expect_end 0
  local way
  way=$(<"$case_dir/way")
  [[ $way == *"survey: threads: "* && $way == *"records: threads: "* && $way != *"line reader"* ]] ||
    problem "not every stretch went through the threads: $way"
}

# The signals that only the main thread may take: the interrupting ones
# (as the tool lists them), the job's stop and continue, the window's change.
# Their numbers, from the shell's own table (SIGIO is SIGPOLL).
held_signals=()
for name in HUP INT QUIT USR1 USR2 ALRM TERM STKFLT CONT TSTP XCPU VTALRM PROF WINCH IO PWR; do
  held_signals+=("$(kill -l "$name")")
done
for ((n = $(kill -l RTMIN); n <= $(kill -l RTMAX); n++)); do held_signals+=("$n"); done
# Looks at every thread of the tool but the main one: true once COUNT of
# them are there with these signals held (SigBlk of each task), or once one
# lets one of them in, which $threads_let_in then tells.
threads_looked_at() {  # COUNT
  local pid task mask n seen=0
  pid=$(tool_pid)
  for task in "/proc/$pid/task"/*; do
    [[ ${task##*/} == "$pid" ]] && continue
    mask=$(awk '/^SigBlk:/ { print $2 }' "$task/status" 2>/dev/null)
    [[ -n $mask ]] || continue
    for n in "${held_signals[@]}"; do
      if (((0x$mask & (1 << (n - 1))) == 0)); then
        threads_let_in="thread ${task##*/} lets SIG$(kill -l "$n") in (SigBlk $mask)"
        return 0
      fi
    done
    seen=$((seen + 1))
  done
  ((seen >= $1))
}
threads_hold_signals() {  # COUNT WHEN
  threads_let_in=""
  poll "$wait_seconds" threads_looked_at "$1" || problem "$2: fewer than $1 threads beside the main one"
  [[ -z $threads_let_in ]] || problem "$2: $threads_let_in"
}
body_thread_signals() {
  local bin=$SMALL_BIN
  run_tool city==bonn
}
case_thread_signals() {
  # The threads of both passes and the keyboard watcher start with the
  # interrupting, stop, continue and window-change signals held, so that
  # every handler runs on the main thread, where a wait gives way to it and
  # the handlers' state is the main flow's. Looked at from outside in each
  # thread's own mask, during the survey and during the record pass (four
  # workers and the watcher at least).
  needs_small_bin || return
  bonn_table 20000 50
  open_window SMALL_BIN="$small_bin" TALQUIN_TEST_CHUNK=4096 TALQUIN_TEST_PIECE=4096 \
    TALQUIN_TEST_THREADS=4 TALQUIN_TEST_DELAY=100000
  wait_file "$case_dir/pid" "the tool's process id" || return
  threads_hold_signals 5 "in the survey"
  wait_for "the record pass did not begin" test -s "$case_dir/TALQUIN.OUX" || return
  threads_hold_signals 5 "in the record pass"
  expect_end 0
}

body_pause_stops_reading() {
  local bin=$SMALL_BIN
  run_tool city==bonn
}
case_pause_stops_reading() {
  # Ctrl+S at the terminal while the threads read and sort the records: no
  # thread reads or writes while the run is paused; after a key the run goes
  # on to the end, with the bytes of a run on one thread.
  needs_small_bin || return
  bonn_table 20000 50
  one_thread_reference
  # Stretches of 4 KiB that take 100 ms each at least: each pass lasts about
  # two seconds on four threads, longer than its threads need to fill the
  # ring of stretches ahead of a paused main flow.
  open_window SMALL_BIN="$small_bin" TALQUIN_TEST_CHUNK=4096 TALQUIN_TEST_PIECE=4096 \
    TALQUIN_TEST_THREADS=4 TALQUIN_TEST_DELAY=100000
  local t size
  for ((t = 0; t < 300; t++)); do
    size=$(stat -c %s "$case_dir/TALQUIN.OUX" 2>/dev/null || echo 0)
    ((size > 0)) && break
    sleep 0.02
  done
  ((size > 0)) || { problem "the record pass did not begin"; return; }
  keys C-s
  pause "$key_settle"
  local before after kept_before
  before=$(bytes_read)
  kept_before=$(stat -c %s "$case_dir/TALQUIN.OUT")
  sleep "$quiet_time"
  after=$(bytes_read)
  [[ -n $before && $before == "$after" ]] || problem "read on while paused: $before, then $after bytes"
  [[ $(stat -c %s "$case_dir/TALQUIN.OUT") == "$kept_before" ]] ||
    problem "the kept file grew while paused"
  [[ -e $case_dir/rc ]] && problem "the run ended while paused"
  keys x
  expect_end 0
  expect_as_one_thread TALQUIN.OUT TALQUIN.OUX TALQUIN.TIT
}

body_console_between_stretches() {
  local bin=$SMALL_BIN
  run_tool city==bonn
}
case_console_between_stretches() {
  # The failing lines of a stretch reach the screen within a frame of their
  # join, also while the main flow then waits seconds for the next stretch:
  # its wait ends when the gathered bytes are due, not when news comes.
  # Four stretches of 4 KiB, each taking two seconds on one of two sorting
  # threads: stretches 1 and 2 are joined together, 3 comes two seconds
  # later. Stretch 2 alone holds failing lines; a lane writes them to
  # TALQUIN.OUX at the join.
  needs_small_bin || return
  awk 'BEGIN { printf "id;Name;city\r\n"
    for (i = 1; i <= 1100; i++) printf (i < 400 || i > 402 ? "%d;Anna;Bonn\r\n" : "%d;Bob;Berlin\r\n"), i }' \
    >"$case_dir/TALQUIN.INP"
  local delay_us=2000000
  open_window SMALL_BIN="$small_bin" TALQUIN_TEST_CHUNK=4096 TALQUIN_TEST_PIECE=4096 \
    TALQUIN_TEST_THREADS=4 TALQUIN_TEST_DELAY=$delay_us
  wait_for "the record pass did not write its failing lines" test -s "$case_dir/TALQUIN.OUX" ||
    return
  local written=${EPOCHREALTIME//[!0-9]/} shown now
  if poll "$wait_seconds" screen_has "Line 402 doesn't"; then
    now=${EPOCHREALTIME//[!0-9]/}
    shown=$(((10#$now - 10#$written) / 1000))
    # Half a stretch's time, however busy the machine: the next news comes
    # after a whole one.
    ((shown < delay_us / 2000)) ||
      problem "the failing lines reached the screen $shown ms after their file"
  else
    problem "the failing lines did not reach the screen"
  fi
  expect_end 0
}

# Ctrl+Z in an interactive shell with job control. bash sets the terminal
# back to its own modes when a job stops, so the modes in the stopped state
# tell something only under dash, which leaves them as the job left them;
# the screen's modes (scroll region, autowrap) tell it under both.
job_stop() {  # SHELL...
  pipe_table
  tmx new-session -d -s "$win" -x 80 -y 25 -c "$case_dir" \
    env -u NO87 -u TALQUIN_PRINTER LC_ALL=C.UTF-8 LANG=C.UTF-8 HOME="$case_dir" \
    PS1='$ ' ENV=/dev/null HISTFILE= "$@"
  wait_text '^\$' "the shell's prompt" || return
  # wait_file sees a file once it exists: it is written under another name and
  # renamed once whole, or the comparison below may read it half written.
  keys -l 'stty -g >stty.tmp; mv stty.tmp stty.before'
  keys Enter
  wait_file "$case_dir/stty.before" "stty before the run" || return
  keys -l "$(printf '%q' "$bin") city==bonn"
  keys Enter
  # shellcheck disable=SC2046  # one argument per table line (they hold no blanks)
  feed_survey "$header" $(for n in 1 2 3 4; do pass "$n"; done) || return
  feed "$header" "$(fail 1)"
  wait_text "^$(fail_line 1)$" "the record pass" || return
  keys C-z
  wait_text 'Stopped' "after Ctrl+Z" || return
  expect_screen_modes "while the job is stopped"
  keys -l 'stty -g >stty.tmp; mv stty.tmp stty.stopped'
  keys Enter
  wait_file "$case_dir/stty.stopped" "stty while the job is stopped" || return
  cmp -s "$case_dir/stty.before" "$case_dir/stty.stopped" ||
    problem "the terminal's modes differ while the job is stopped:
    before:  $(<"$case_dir/stty.before")
    stopped: $(<"$case_dir/stty.stopped")"
  keys -l 'fg; echo $? >rc.tmp; stty -g >stty.after; mv rc.tmp rc'
  keys Enter
  # Back in front, the run takes the keyboard again while it still waits
  # for its input.
  wait_keyboard_modes "after fg"
  feed "$(fail 2)" "$(pass 3)" "$(fail 4)"
  feed_close
  # The run writes on from where it stood; what the shell wrote in between
  # may still stand to the right of its lines.
  wait_text '^Not found: 3 lines\.' "the normal end after fg" || return
  wait_text "^$(fail_line 4)" "the normal end after fg"
  expect_end 0
  # Taken up again, the screen is drawn anew: the shell's lines of the
  # stop are gone, the run's own rows stand where they stood; the shell's
  # prompt follows them.
  wait_rows "$({
    run_head 5
    echo "12|$(fail_line 1)"
    echo "13|$(fail_line 2)"
    echo "14|$(fail_line 4)"
    echo '15|Read: 4 lines.'
    echo '16|Not found: 3 lines.'
    echo '17|$'
  } | rows_of)" "the screen after fg"
}
case_job_stop_bash() { job_stop bash --norc --noprofile -i; }
case_job_stop_dash() { job_stop dash -i; }

# The tool runs in a subshell that notes its exit status in rc, so that the
# status is known however the job ends (stopped, continued in the
# background, beside a pager).
tool_line() {  # REST OF THE COMMAND LINE
  printf '( %q city==bonn; echo $? >rc.tmp; mv rc.tmp rc )%s' "$bin" "${1:-}"
}

# The pane's bytes, as the test receives them (pipe-pane), from this case on.
catch_pane() {
  mark=0
  tmx pipe-pane -t "$win" -o "cat >>'$case_dir/raw'"
}
# The offset just behind the first TEXT in the pane's bytes from OFFSET on.
pane_offset_behind() {  # OFFSET TEXT
  local at
  at=$(tail -c +$(($1 + 1)) "$case_dir/raw" 2>/dev/null | grep -aboF -- "$2" | head -n 1 | cut -d: -f1)
  [[ -n $at ]] && echo $(($1 + at + ${#2}))
}
pane_has_behind() { pane_offset_behind "$@" >/dev/null; }
# A comment line NAME typed into the shell: once its echo is in the pane's
# bytes, everything written to the terminal before it is too. $mark is then
# the offset behind the echo.
mark=0
pane_mark() {  # NAME WHEN
  shell_line "# $1."
  wait_for "$2: the shell's echo of '# $1.'" pane_has_behind "$mark" "# $1." || return 1
  mark=$(pane_offset_behind "$mark" "# $1.")
}
# Nothing of the run reached the terminal from $mark on: the pane's bytes up
# to the echo of the comment line NAME are the shell's alone (its lines and
# its bracketed paste switches), with no byte of the screen.
expect_nothing_of_the_run() {  # NAME WHEN
  local from=$mark bytes
  pane_mark "$1" "$2" || return 1
  bytes=$(head -c "$mark" "$case_dir/raw" | tail -c +$((from + 1)) | sed 's/\x1b\[?2004[hl]//g')
  if [[ $bytes == *$'\e'* || $bytes =~ "doesn't contains"|Unterbrochen|"Read: "|"Not found: " ]]; then
    problem "$2: the run wrote to the terminal in the background:
$(cat -A <<<"$bytes" | head -c 1500)"
    return 1
  fi
}

# Ctrl+Z, then bg: the run goes on in the background without touching the
# terminal (its modes, its screen, nothing shown: neither its last lines
# nor its end) and ends on its own; its result files are complete.
job_background() {  # SHELL...
  pipe_table
  open_shell "$@" || return
  catch_pane
  shell_line "$(tool_line)"
  wait_for "the run did not start" shell_tool_started "$bin" || return
  feed_survey "$header" "$(fail 1)" "$(pass 2)" "$(fail 3)" || return
  feed "$header" "$(fail 1)"
  wait_text "^$(fail_line 1)$" "the record pass" || return
  keys C-z
  wait_text 'Stopped' "after Ctrl+Z" || return
  wait_for "Ctrl+Z did not stop the run" tool_stopped || return
  pane_mark stopped "after Ctrl+Z" || return
  shell_line 'bg'
  pause "$key_settle"
  feed "$(pass 2)" "$(fail 3)"
  feed_close
  expect_rc 0 "the end in the background"
  expect_nothing_of_the_run ended "the end in the background"
  expect_screen_modes "after the end in the background"
  shell_modes_back
  expect_file TALQUIN.OUT "$header" "$(pass 2)"
  expect_file TALQUIN.OUX "$(fail 1)" "$(fail 3)"
}
case_job_background_bash() { job_background bash --norc --noprofile -i; }

# Ctrl+Z while the run writes its failing lines as fast as the terminal
# takes them, then bg under `stty tostop`: the write under way when the job
# stopped went on from the background and the job stopped again at once
# (Stopped (tty output)), for good. The run ends on its own, its files whole.
case_job_background_tostop() {
  awk 'BEGIN { printf "id;Name;city\r\n"; for (i = 1; i <= 300000; i++) printf "%d;Bob;Berlin\r\n", i }' \
    >"$case_dir/TALQUIN.INP"
  open_shell bash --norc --noprofile -i || return
  rm "$case_dir/stty.before"
  shell_line 'stty tostop; stty -g >stty.tmp; mv stty.tmp stty.before'
  wait_file "$case_dir/stty.before" "stty tostop" || return
  catch_pane
  shell_line "$(tool_line)"
  wait_text "^$(fail_line '[0-9]+')$" "the record pass" || return
  keys C-z
  wait_text 'Stopped' "after Ctrl+Z" || return
  wait_for "the run's process not found" shell_tool_started "$bin" || return
  wait_for "Ctrl+Z did not stop the run" tool_stopped || return
  pane_mark stopped "after Ctrl+Z" || return
  shell_line 'bg'
  expect_rc 0 "the end in the background"
  expect_nothing_of_the_run ended "the end in the background"
  expect_screen_modes "after the end in the background"
  shell_modes_back
  [[ $(wc -l <"$case_dir/TALQUIN.OUX") == 300000 ]] || problem "TALQUIN.OUX does not hold every record"
}
case_job_background_dash() { job_background dash -i; }

# Ctrl+Z, bg, then fg: back in front, the run takes the keyboard and the
# screen again and shows the rest of its output.
case_job_background_fg() {
  pipe_table
  open_shell bash --norc --noprofile -i || return
  shell_line "$(tool_line)"
  feed_survey "$header" "$(fail 1)" "$(fail 2)" "$(fail 3)" || return
  feed "$header" "$(fail 1)"
  wait_text "^$(fail_line 1)$" "the record pass" || return
  keys C-z
  wait_text 'Stopped' "after Ctrl+Z" || return
  shell_line 'bg'
  pause "$key_settle"
  feed "$(fail 2)"
  pause "$key_settle"
  shell_line 'fg'
  wait_keyboard_modes "after bg and fg"
  feed "$(fail 3)"
  feed_close
  wait_text '^Not found: 3 lines\.' "the normal end after fg" || return
  wait_text "^$(fail_line 3)" "the normal end after fg"
  expect_rc 0 "the end after fg"
  expect_screen_modes "after the end"
  shell_modes_back
  expect_file TALQUIN.OUX "$(fail 1)" "$(fail 2)" "$(fail 3)"
}

# Ctrl+Z, then bg, at many moments of one run that pours its failing lines
# onto the screen, a long line for each short record (the tool with
# stretches that take 100 ms each at least, so that the run lasts): right
# after fg, while the window is drawn anew, and while the lines go out. The write loop looked whether the terminal was
# another job's and then wrote its next piece: a Ctrl+Z between the two let
# the piece out after bg, failing lines and cursor moves over the shell's
# lines (in about one stop of three, also under `stty tostop`). From the
# shell's "Stopped" to fg nothing of the run may reach the terminal, and the
# run goes on meanwhile; a kill in the background ends it, its report held
# back too, and the terminal is the shell's as before.
job_background_any_moment() {  # TOSTOP
  needs_small_bin || return
  local stops=40 k before name
  name=$(repeat c 30)
  awk -v name="$name" 'BEGIN { printf "id;%s\r\n", name; for (i = 1; i <= 2000000; i++) printf "%d;\r\n", i }' \
    >"$case_dir/TALQUIN.INP"
  open_shell TALQUIN_TEST_CHUNK=4194304 TALQUIN_TEST_PIECE=65536 TALQUIN_TEST_THREADS=2 \
    TALQUIN_TEST_DELAY=100000 bash --norc --noprofile -i || return
  rm "$case_dir/stty.before"
  shell_line "stty $1; stty -g >stty.tmp; mv stty.tmp stty.before"
  wait_file "$case_dir/stty.before" "stty $1" || return
  catch_pane
  # The tool is the job itself: its own stop is the job's.
  shell_line "$(printf '%q %s' "$small_bin" "$name")"
  wait_for "the run did not start" shell_tool_started "$small_bin" || return
  for ((k = 1; k <= stops; k++)); do
    wait_text "^Line [0-9]+ doesn't contains the correct value \"$name\"\$" \
      "the failing lines before stop $k" || return
    # Every other stop once the run has gone on writing in front; the rest
    # at once after fg, while the window is drawn anew.
    if ((k % 2 == 0)); then
      before=$(bytes_read)
      wait_for "the run did not go on in front before stop $k" read_beyond "$before" || return
    fi
    # A Ctrl+Z before the shell has handed the terminal over after fg is
    # the shell's own.
    wait_for "the run did not come to the front before stop $k" tool_in_front || return
    keys C-z
    wait_for "stop $k did not stop the run" tool_stopped || return
    pane_mark "stopped-$k" "stop $k" || return
    before=$(bytes_read)
    shell_line 'bg'
    wait_for "the run did not go on in the background after stop $k" read_beyond "$before" || return
    expect_nothing_of_the_run "back-$k" "after stop $k and bg" || return
    ((k < stops)) && shell_line 'fg'
  done
  shell_line 'wait %1; echo $? >rc.tmp; mv rc.tmp rc'
  kill -TERM "$(tool_pid)"
  expect_rc 143 "a kill in the background"
  expect_nothing_of_the_run "ended" "the end in the background"
  expect_screen_modes "after the end in the background"
  shell_modes_back
  [[ $(tail -c 2 "$case_dir/TALQUIN.OUX" | od -An -c | tr -d ' ') == '\r\n' ]] ||
    problem "TALQUIN.OUX does not end with a whole line"
}
case_job_background_any_moment() { job_background_any_moment -tostop; }
case_job_background_any_moment_tostop() { job_background_any_moment tostop; }

# Started in the background (&), then fg: the run had no keys and showed
# nothing there; in front it takes the screen up at its next line and draws
# what it would have shown (it went on below the shell's lines, in the
# terminal's own modes).
# The tool (its pid in pid) has the table open.
tool_holds_table() {
  local fd
  for fd in "/proc/$(cat "$case_dir/pid" 2>/dev/null)/fd"/*; do
    [[ $(readlink "$fd" 2>/dev/null) == */TALQUIN.INP ]] && return 0
  done
  return 1
}
case_started_in_background() {
  pipe_table
  open_shell bash --norc --noprofile -i || return
  shell_line "$(printf '%q city==bonn & echo $! >pid' "$bin")"
  feed_open
  wait_for "the run did not open the table" tool_holds_table || return
  feed "$header" "$(fail 1)" "$(pass 2)"
  feed_close
  wait_for "the survey did not end" eval '! tool_holds_table' || return
  shell_line 'fg'
  feed_open
  feed "$header" "$(fail 1)" "$(pass 2)"
  feed_close
  wait_rows "$({
    run_head 3
    echo "12|$(fail_line 1)"
    echo '13|Read: 2 lines.'
    echo '14|Not found: 1 lines.'
    echo '15|$'
  } | rows_of)" "the screen after fg" || return
  shell_line 'echo $? >rc.tmp; mv rc.tmp rc'
  expect_rc 0 "the end after fg"
  expect_screen_modes "after the end"
  shell_modes_back
}

# talquin | less, then q: the run does not take the terminal beside the
# pager (no key eaten, modes untouched), and ends by itself when its table
# ends; keys typed meanwhile reach the shell.
case_pager() {
  pipe_table
  open_shell bash --norc --noprofile -i || return
  shell_line "$(tool_line ' | less')"
  feed_survey "$header" "$(fail 1)" "$(pass 2)" || return
  feed "$header" "$(fail 1)"
  wait_text "^$(fail_line 1)" "the record pass in the pager" || return
  keys q
  pause "$key_settle"
  # Typed after the pager has gone, while the run still waits for its
  # table: for the shell.
  # shellcheck disable=SC2016  # the shell in the window computes it
  keys -l 'echo typed-$((6*7))'
  pause "$key_settle"
  feed "$(pass 2)"
  feed_close
  expect_rc 0 "the end after the pager quit"
  keys Enter
  wait_text '^typed-42$' "the keys typed while the run went on"
  shell_modes_back
  expect_file TALQUIN.OUT "$header" "$(pass 2)"
  expect_file TALQUIN.OUX "$(fail 1)"
}

body_printer_fifo() { run_tool city==bonn; }
case_printer_fifo() {
  # A printer that is a FIFO nobody reads: Ctrl+P does not make the run
  # wait; the echo is dropped, and Ctrl+C interrupts as always.
  mkfifo "$case_dir/printer.fifo"
  pipe_table
  open_window TALQUIN_PRINTER="$case_dir/printer.fifo"
  feed_survey "$header" "$(fail 1)" "$(fail 2)" "$(fail 3)" || return
  feed "$header" "$(fail 1)"
  wait_text "^$(fail_line 1)$" "the record pass" || return
  keys C-p
  pause "$key_settle"
  feed "$(fail 2)"
  wait_text "^$(fail_line 2)$" "after Ctrl+P" || return
  keys C-c
  wait_text '^\*Unterbrochen\*$' "after Ctrl+C" || return
  wait_text "^$prompt\$" "the exit prompt" || return
  expect_waiting "at the exit prompt"
  keys x
  expect_end 130
  expect_file TALQUIN.OUX "$(fail 1)" "$(fail 2)"
}

# shellcheck disable=SC2016  # $0 and $@ are those of the sh in the window
body_no_thread() { run_command sh -c 'ulimit -v 9000 && exec "$0" "$@"' "$bin" city==bonn; }
case_no_thread() {
  # No thread to be had (a memory limit): the run goes on without the
  # keyboard watch, leaves the terminal's modes alone, and Ctrl+C still
  # interrupts it (no exit prompt without the keyboard).
  pipe_table
  open_window
  feed_survey "$header" "$(fail 1)" "$(fail 2)" || return
  feed "$header" "$(fail 1)"
  wait_text "^$(fail_line 1)$" "the record pass" || return
  keyboard_modes_set && problem "the keyboard's modes are set without a watcher"
  keys C-c
  # The terminal echoes the key itself (^C) in front of the text.
  wait_text '\*Unterbrochen\*$' "after Ctrl+C" || return
  expect_end 130
  expect_file TALQUIN.OUX "$(fail 1)"
}

body_quit_key() { run_tool city==bonn; }
case_quit_key() {
  # Ctrl+\ (SIGQUIT) interrupts like a kill: between two lines, no exit
  # prompt, the terminal given back whole, the end by the signal.
  pipe_table
  open_window
  feed_survey "$header" "$(pass 1)" "$(fail 2)" "$(pass 3)" || return
  feed "$header" "$(pass 1)" "$(fail 2)"
  wait_text "^$(fail_line 2)$" "the record pass" || return
  wait_keyboard_modes "while the run waits for its input"
  keys "C-\\"
  wait_text '^\*Unterbrochen\*$' "after Ctrl+\\" || return
  expect_end 131
  expect_file TALQUIN.TIT "$header"
  expect_file TALQUIN.OUT "$header" "$(pass 1)"
  expect_file TALQUIN.OUX "$(fail 2)"
  expect_file TALQUIN.LOG 'Searching for column "city".' '' "$(fail 2)" ''
  [[ ! -e $case_dir/core ]] || problem "a core file was written"
}

body_stop_dropped() { run_tool city==bonn; }
case_stop_dropped() {
  # A stop that the system drops (SIGTSTP to a process group without a
  # shell, as in this window): the run gives the terminal back for the
  # stop, takes it again at once and goes on, keys and screen as before.
  pipe_table
  open_window
  feed_survey "$header" "$(fail 1)" "$(fail 2)" "$(fail 3)" || return
  feed "$header" "$(fail 1)"
  wait_text "^$(fail_line 1)$" "the record pass" || return
  wait_file "$case_dir/pid" "the tool's process id" || return
  kill -TSTP "$(<"$case_dir/pid")"
  pause "$key_settle"
  wait_keyboard_modes "after the dropped stop"
  keys C-s
  pause "$key_settle"
  feed "$(fail 2)"
  keep_rows "$({
    run_head 4
    echo "12|$(fail_line 1)"
  } | rows_of)" "paused by Ctrl+S after the dropped stop"
  keys x
  feed "$(fail 3)"
  feed_close
  wait_rows "$({
    run_head 4
    echo "12|$(fail_line 1)"
    echo "13|$(fail_line 2)"
    echo "14|$(fail_line 3)"
    echo '15|Read: 3 lines.'
    echo '16|Not found: 3 lines.'
  } | rows_of)" "the normal end" || return
  expect_end 0
}

# SIGTERM, SIGHUP or SIGQUIT while the run of a job at an interactive shell
# waits for its table: "*Unterbrochen*" and then a line end, so that the
# shell's word for the signal stands on a row of its own (it joined the
# text: "*Unterbrochen*Terminated"); no exit prompt, the end by the signal,
# the terminal's modes given back.
interrupted_at_the_shell() {  # SIGNAL SHELL-WORD STATUS
  pipe_table
  open_shell bash --norc --noprofile -i || return
  shell_line "$(printf '%q city==bonn' "$bin")"
  wait_for "the run did not start" shell_tool_started "$bin" || return
  feed_survey "$header" "$(fail 1)" "$(pass 2)" || return
  feed "$header" "$(fail 1)"
  wait_text "^$(fail_line 1)$" "the record pass" || return
  kill -"$1" "$(tool_pid)"
  wait_rows "$({
    run_head 3
    echo "12|$(fail_line 1)"
    echo '13|*Unterbrochen*'
    echo "14|$2"
    echo '15|$'
  } | rows_of)" "after SIG$1" || return
  shell_line 'echo $? >rc.tmp; mv rc.tmp rc'
  expect_rc "$3" "the end by SIG$1"
  expect_screen_modes "after the end"
  shell_modes_back
}
case_interrupted_at_the_shell_term() { interrupted_at_the_shell TERM Terminated 143; }
case_interrupted_at_the_shell_hup() { interrupted_at_the_shell HUP Hangup 129; }
case_interrupted_at_the_shell_quit() { interrupted_at_the_shell QUIT Quit 131; }

# Ctrl+Z at the exit prompt, then bg: nobody can answer the prompt from the
# background, so the run ends on its own.
case_prompt_background() {
  open_shell bash --norc --noprofile -i || return
  keys -l "$(printf '( %q; echo $? >rc.tmp; mv rc.tmp rc )' "$bin")"
  keys Enter
  wait_text "^$prompt\$" "the exit prompt" || return
  keys C-z
  wait_text 'Stopped' "after Ctrl+Z" || return
  shell_line 'bg'
  expect_rc 1 "the end in the background"
  expect_screen_modes "after the end in the background"
  shell_modes_back
}

cases=(clear_start scroll form_feed_tab umlaut_report exit_prompt prompt_first_key kill_at_prompt interrupt_survey
       interrupt_records interrupt_fast_output pause printer_echo pause_threads threads_at_the_terminal
       pause_stops_reading console_between_stretches thread_signals job_stop_bash job_stop_dash
       job_background_bash job_background_dash job_background_tostop job_background_fg job_background_any_moment
       job_background_any_moment_tostop pager printer_fifo no_thread quit_key stop_dropped
       prompt_background interrupted_at_the_shell_term interrupted_at_the_shell_hup
       interrupted_at_the_shell_quit started_in_background tab_narrow_1 tab_narrow_2 tab_narrow_3 tab_narrow_5 tab_narrow_7)

# ------------------------------------------------------------ inside a window
if [[ ${1:-} == --inside ]]; then
  name=$2 bin=$3
  "body_$name" 2>err
  : >"done"
  exec sleep 600
fi

# --------------------------------------------------------------------- main
program_argument "run_test.sh TALQUIN [TALQUIN_SMALL_PIECES]" "${1:-}"
bin=$program
small_bin=${2:-}  # the tool with tiny pieces of work for its threads, if given
[[ -z $small_bin ]] || small_bin=$(cd "$(dirname "$small_bin")" && pwd)/$(basename "$small_bin")

harness_start run_test perl

# The banner's second and third line, from a run without an argument.
mkdir "$dir/banner"
banner=$(cd "$dir/banner" && "$bin" </dev/null | head -n 3 | tr -d '\r')
banner2=$(sed -n 2p <<<"$banner")
banner3=$(sed -n 3p <<<"$banner")

# dash is part of every Debian system, but the case needs it.
if ! command -v dash >/dev/null 2>&1; then
  echo "skip job_stop_dash, job_background_dash: dash is not installed"
  cases=("${cases[@]/job_stop_dash/}")
  cases=("${cases[@]/job_background_dash/}")
fi
if ! command -v less >/dev/null 2>&1; then
  echo "skip pager: less is not installed"
  cases=("${cases[@]/pager/}")
fi
# A build that cannot start under a small memory limit at all (the
# sanitizers reserve far more) cannot show a refused thread.
if ! (cd "$dir/banner" && sh -c 'ulimit -v 9000 && exec "$0"' "$bin" </dev/null >/dev/null 2>&1
      (($? == 1))); then
  echo "skip no_thread: this build does not start under ulimit -v 9000"
  cases=("${cases[@]/no_thread/}")
fi

# TERMINAL_CASES="pager quit_key" runs only those cases.
[[ -n ${TERMINAL_CASES:-} ]] && read -ra cases <<<"$TERMINAL_CASES"

run_cases call_case "${cases[@]}"
