# bash completion for talquin: the column names of the TALQUIN.INP in the
# current directory, then /q.
#
# The header line is cut as talquin cuts it: the data end at a 1Ah byte; the
# line ends at the first CR that does not follow an LF directly (a table
# without CR is one line); NUL bytes are left out (bash drops them before
# the cut, so a NUL between an LF and a CR is not seen); fields at ";"; each
# name loses one double quote at the front, one at the end, then the blanks
# at both ends. A name is completed without a space after it, so that ==, =
# or === and a value can follow.
#
# Only a regular file is read, and only its first 64 KiB: a named pipe, a
# device or a huge file never makes the shell wait. A header line longer
# than talquin reads (32,766 bytes) offers nothing, and neither does an
# empty name or one that holds an LF (a table with LF line ends is one line,
# so its "names" run across lines; read back line by line, such a name gave
# empty lines, and an empty name is a key that the array of names seen
# refuses).

_talquin_column_names() {
  local LC_ALL=C  # bytes, and A to Z the only letters
  local data="" header="" rest piece field ended=0
  [[ -f TALQUIN.INP && -r TALQUIN.INP ]] || return 0
  # 64 KiB of bytes, counted before bash drops the NUL bytes (read -N alone
  # would read on through a hole of NUL bytes); opened without waiting, in
  # case the name has become a named pipe since the test.
  IFS= read -r -N 65536 data < <(dd if=TALQUIN.INP bs=65536 count=1 iflag=nonblock status=none 2>/dev/null)
  data=${data%%$'\x1a'*}
  rest=$data
  while [[ $rest == *$'\r'* ]]; do
    piece=${rest%%$'\r'*}
    rest=${rest#*$'\r'}
    header+=$piece
    if [[ $header != *$'\n' ]]; then
      ended=1
      break
    fi
    header+=$'\r'
  done
  ((ended)) || header+=$rest
  ((${#header} <= 32766)) || return 0
  rest=$header
  while :; do
    field=${rest%%;*}
    [[ $field == '"'* ]] && field=${field#\"}
    [[ $field == *'"' ]] && field=${field%\"}
    field=${field#"${field%%[! ]*}"}
    field=${field%"${field##*[! ]}"}
    [[ -n $field && $field != *$'\n'* ]] && printf '%s\n' "$field"
    [[ $rest == *';'* ]] || break
    rest=${rest#*;}
  done
}

_talquin() {
  local cur=${COMP_WORDS[COMP_CWORD]} name quoted lower_cur lower_name
  local -A seen=()
  COMPREPLY=()
  # bash breaks words at "=" too: anything after the first word is a rule's
  # value or the switch.
  if ((COMP_CWORD > 1)); then
    [[ /q == "$cur"* ]] && COMPREPLY=(/q)
    return 0
  fi
  # A rule is being typed: the value is the user's.
  [[ $cur == *=* ]] && return 0
  local LC_ALL=C  # A to Z are the letters whose case does not count
  lower_cur=${cur,,}
  while IFS= read -r name; do
    lower_name=${name,,}
    [[ $lower_name == "$lower_cur"* && -z ${seen[$name]:-} ]] || continue
    seen[$name]=1
    printf -v quoted '%q' "$name"
    COMPREPLY+=("$quoted")
  done < <(_talquin_column_names)
  return 0
}

complete -o nospace -F _talquin talquin
