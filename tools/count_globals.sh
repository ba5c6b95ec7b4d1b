#!/bin/sh
# Counts the mutable variables of the tool that last for the run: the
# objects in the writable data sections (.data, .data.rel.local, .bss) of
# the core library's objects, function-local statics included, without the
# compiler's own (guard variables, vtables, typeinfo).
# Usage: tools/count_globals.sh BUILD_DIR  (a Debug build: no LTO objects)
# An object whose source is gone (moved or removed since the build
# directory was made) is left over, and not counted.
top=$(dirname "$0")/..
objects="$1/CMakeFiles/talquin_core.dir"
find "$objects/src" -name '*.o' | while IFS= read -r object; do
  source=${object#"$objects"/}
  [ -f "$top/${source%.o}" ] || continue
  objdump -t -C "$object" | awk '$3 == "O" && ($4 == ".data" || $4 == ".bss" || $4 == ".data.rel.local" || $4 ~ /^\.(t?bss|data)\./ && $4 !~ /rel\.ro/) {
      name = $0; sub(/^.*\t[0-9a-f]+ +/, "", name); print name }'
done | grep -v -e '^guard variable' -e '^vtable' -e '^typeinfo' -e '__' -e 'DW.ref' | sort
