#!/usr/bin/env bash
# The screen on a real terminal: runs screen_driver in a tmux window of 80x25
# and compares the rows of the window with the rows expected.
#   usage: screen_test.sh SCREEN_DRIVER
# Exit status 0 when every case passes, 1 otherwise, 77 without tmux.
set -u
# shellcheck source-path=SCRIPTDIR source=harness.sh
source "$(dirname "$0")/harness.sh"

# ---------------------------------------------------------------- the cases
# Each case NAME has body_NAME, run inside the window, and want_NAME, which
# prints the expected rows as "ROW|TEXT" lines (rows not named are blank).
# check_NAME, when there is one, looks at anything else the case leaves.

body_glyphs() {
  "$driver" $'Gr\x81\xe1e aus M\x81nchen' $'\x84\x94\x81 \x8e\x99\x9a \xe1' \
    $'\xc9\xcd\xbb\x01\x02\x03\x7f\xb0\xb1\xb2\xf8'
}
want_glyphs() {
  echo '1|Grüße aus München'
  echo '2|äöü ÄÖÜ ß'
  echo '3|╔═╗☺☻♥⌂░▒▓°'
}

body_raw_locale() {
  # Without a UTF-8 locale the bytes go out as they are, except those that
  # would drive the terminal.
  "$driver" $'\x01A\x1bB\x7fC'
}
want_raw_locale() {
  echo '1|?A?B?C'
}

body_scroll() {
  for i in $(seq 1 30); do printf 'line %d\n' "$i"; done | "$driver"
}
want_scroll() {
  # 30 lines in a window of 24 rows: the first seven have scrolled away, the
  # cursor waits on row 24 and row 25 was never written.
  for i in $(seq 8 30); do echo "$((i - 7))|line $i"; done
}

body_wrap() {
  "$driver" "$(repeat a 80)" next "$(repeat b 100)" end
}
want_wrap() {
  echo "1|$(repeat a 80)"
  echo '2|next'
  echo "3|$(repeat b 80)"
  echo "4|$(repeat b 20)"
  echo '5|end'
}

body_tabs() {
  "$driver" $'\tA' $'abcdefg\tB' $'abcdefgh\tC' "$(repeat x 79)"$'\tY' "$(repeat x 80)"$'\tZ'
}
want_tabs() {
  echo '1|        A'
  echo '2|abcdefg B'
  echo '3|abcdefgh        C'
  # a tab in column 80 writes one blank and reaches column 81: the next
  # character starts the following row
  echo "4|$(repeat x 79)"
  echo '5|Y'
  # a tab past the end of a full row wraps and blanks up to column 9
  echo "6|$(repeat x 80)"
  echo '7|        Z'
}

body_form_feed() {
  "$driver" 'old text' 'more old text' $'gone\x0cnew'
}
want_form_feed() {
  echo '1|new'
}

body_cursor_moves() {
  local bytes=$'\x1e\x1dA'           # up and left in the corner: no move
  bytes+=$'\x1cB'                     # right: B in column 3
  bytes+=$'\x07\x0bC'                 # the bell moves nothing; home
  bytes+=$(repeat $'\x1f' 30)'D'      # down stops on row 24
  bytes+=$'\x1d\x1d\x1dE'             # left from column 1: column 80 above
  bytes+=$'\x1cF'                     # right from past column 80: next row
  bytes+=$'\x1d\x1d\x1f\x1cG'         # right on the last window row, column 80: no move
  printf '%s' "$bytes" | "$driver"
}
want_cursor_moves() {
  echo '1|C B'
  echo "23|$(repeat ' ' 79)E"
  echo "24|FD$(repeat ' ' 77)G"
}

body_printer_echo() {
  TALQUIN_PRINTER=$case_dir/printer.txt "$driver" -p $'a\tb' $'\x84\x07\x1c' x
}
want_printer_echo() {
  echo '1|a       b'
  echo '2|ä'
  echo '3|x'
}
check_printer_echo() {
  local want=$'a       b\r\n\x84\r\nx\r\n'
  local got
  got=$(od -An -c "$case_dir/printer.txt" 2>&1)
  if [[ $got != "$(printf '%s' "$want" | od -An -c)" ]]; then
    echo "printer file differs; expected:"
    printf '%s' "$want" | od -An -c
    echo "got:"
    echo "$got"
    return 1
  fi
}

body_printer_missing() {
  # A printer that cannot be opened costs the screen nothing and says nothing.
  TALQUIN_PRINTER=$case_dir/no/such/dir/printer "$driver" -p one two
}
want_printer_missing() {
  echo '1|one'
  echo '2|two'
}
check_printer_missing() {
  [[ ! -s $case_dir/err ]] || { echo "the driver complained:"; cat "$case_dir/err"; }
}

body_shell_follows() {
  # The next program writes where the screen's text ended, with the
  # terminal's own autowrap back on.
  "$driver" abc
  repeat z 100
}
want_shell_follows() {
  echo '1|abc'
  echo "2|$(repeat z 80)"
  echo "3|$(repeat z 20)"
}

body_shell_after_full_row() {
  # A screen that ends right after column 80 leaves the shell on the next row.
  repeat c 80 | "$driver"
  echo after
}
want_shell_after_full_row() {
  echo "1|$(repeat c 80)"
  echo '2|after'
}

body_colours() {
  # Light grey on black on the screen; the terminal's own colours afterwards.
  "$driver" ab
  printf X
}
want_colours() {
  echo '1|ab'
  echo '2|X'
}
check_colours() {
  local want=$'\e[37m\e[40mab\n\e[39m\e[49mX'
  local got
  got=$(tmx capture-pane -p -e -t colours | head -n 2)
  [[ $got == "$want" ]] || { echo "colours differ:"; diff <(printf '%s\n' "$want" | cat -v) <(printf '%s\n' "$got" | cat -v); }
}

body_full_scrolling() {
  # With the scroll region given back the whole screen scrolls, last row
  # included.
  "$driver" top
  seq 1 40
}
want_full_scrolling() {
  for i in $(seq 17 40); do echo "$((i - 16))|$i"; done
}

cases=(glyphs raw_locale scroll wrap tabs form_feed cursor_moves printer_echo
       printer_missing shell_follows shell_after_full_row colours full_scrolling)
locale_of() { [[ $1 == raw_locale ]] && echo C || echo C.UTF-8; }

# ------------------------------------------------------------ inside a window
if [[ ${1:-} == --inside ]]; then
  name=$2 driver=$3 case_dir=$4
  "body_$name" 2>"$case_dir/err"
  : >"$case_dir/done"
  exec sleep 600
fi

# ------------------------------------------------------------------- harness
# The case runs in its window, in its own directory; the rows
# are compared once it is done (tmux may still be reading its last bytes:
# wait_rows looks until they are there).
screen_case() {  # NAME
  local loc
  loc=$(locale_of "$1")
  tmx new-session -d -s "$win" -x 80 -y 25 \
    "$(printf '%q ' env LC_ALL="$loc" LANG="$loc" bash "$self" --inside "$1" "$driver" "$case_dir")"
  wait_file "$case_dir/done" "the case did not finish" || return
  wait_rows "$("want_$1" | rows_of)" "the rows" || return
  if declare -F "check_$1" >/dev/null; then
    local trouble
    trouble=$("check_$1")
    [[ -z $trouble ]] || problem "$trouble"
  fi
}

program_argument "screen_test.sh SCREEN_DRIVER" "${1:-}"
driver=$program

harness_start screen_test
run_cases screen_case "${cases[@]}"
