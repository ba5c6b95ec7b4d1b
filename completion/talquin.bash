# bash completion for talquin: the column names of the TALQUIN.INP in the
# current directory, then /q.
#
# The header line is cut as talquin cuts it: up to the first CR (a table
# without CR is one line), NUL bytes dropped, ended by a 1Ah byte; fields at
# ";"; each name loses one double quote at the front, one at the end, then
# the blanks at both ends. A name is completed without a space after it, so
# that ==, = or === and a value can follow.

_talquin_column_names() {
  local header="" field rest
  [[ -r TALQUIN.INP ]] || return 0
  IFS= read -r -d $'\r' header <TALQUIN.INP 2>/dev/null
  header=${header%%$'\x1a'*}
  rest=$header
  while :; do
    field=${rest%%;*}
    [[ $field == '"'* ]] && field=${field#\"}
    [[ $field == *'"' ]] && field=${field%\"}
    field=${field#"${field%%[! ]*}"}
    field=${field%"${field##*[! ]}"}
    [[ -n $field ]] && printf '%s\n' "$field"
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
