#!/bin/sh
# Counts the mutable namespace-scope variables of the tool: the data and bss
# symbols (D, d, B, b) of the core library's objects, without the compiler's
# own (guard variables, the local statics of functions, vtables).
# Usage: tools/count_globals.sh BUILD_DIR  (a Debug build: no LTO objects)
nm --defined-only -C "$1"/CMakeFiles/talquin_core.dir/src/*/*.o "$1"/CMakeFiles/talquin_core.dir/src/*/*/*.o 2>/dev/null |
  awk '$2 ~ /^[DdBb]$/ { $1 = ""; $2 = ""; print }' |
  grep -v -e 'guard variable' -e '::.*::(anonymous namespace)::.*(' -e '^ *\.' -e 'vtable' -e '__' -e '::[a-z_0-9]*()::' |
  sort -u
