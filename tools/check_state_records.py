#!/usr/bin/env python3
"""Checks ARCHITECTURE.md's table "The state of a run" against the build.

tools/count_globals.sh lists every mutable object of the core library from
a Debug build's objects. Each one must have its row in the table: the row's
record names the object (`Type g_name`, or `g_name`) and its file the
source file that defines it (`folder/file`, or `file` alone). And every row
must name an object that the library still has.

Each finding names the file and line: the definition of an object that has
no row (as the build's debug information gives it), or the row of the table
that names a record the library does not have. Exit status 1 when there is
one.

Usage: tools/check_state_records.py BUILD_DIR [ARCHITECTURE_MD]
       (a Debug build, such as build-asan/ of `make asan`)
"""
import os
import re
import subprocess
import sys

TOOLS = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(TOOLS)
HEADING = "## The state of a run"


def shown(path):
    return os.path.relpath(path)


def table_rows(architecture):
    """The rows of the first table under HEADING: (line, record, folder, file)."""
    with open(architecture, encoding="utf-8") as f:
        lines = f.read().split("\n")
    rows, under, in_table = [], False, False
    for number, line in enumerate(lines, 1):
        if line.startswith("#"):
            if in_table:
                break
            under = line.strip() == HEADING
            continue
        if not under:
            continue
        if not line.startswith("|"):
            if in_table:
                break
            continue
        in_table = True
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) < 2 or set(cells[0]) <= set("-: "):
            continue
        record = re.findall(r"`([^`]+)`", cells[0])
        place = re.findall(r"`([^`]+)`", cells[1])
        if not record or not place:
            continue  # the heading row
        name = record[-1].split()[-1]
        folder, _, file = place[0].rpartition("/")
        rows.append((number, name, folder, file))
    return rows


def objects_listed(build):
    """What tools/count_globals.sh lists, one demangled name each."""
    run = subprocess.run(["sh", os.path.join(TOOLS, "count_globals.sh"), build],
                         capture_output=True, text=True, check=True)
    return [line for line in run.stdout.split("\n") if line]


def definitions(build):
    """Each object's name in the core library's objects -> [(source, line)]."""
    found = {}
    objects = os.path.join(build, "CMakeFiles", "talquin_core.dir")
    for folder, _, names in os.walk(objects):
        for name in sorted(names):
            if not name.endswith(".o"):
                continue
            path = os.path.join(folder, name)
            # CMakeFiles/talquin_core.dir/src/x/y.cpp.o is made from src/x/y.cpp.
            source = os.path.relpath(path[:-2], objects)
            if not os.path.isfile(os.path.join(TOP, source)):
                continue  # left over from a source that was moved or removed
            run = subprocess.run(["nm", "-l", "-C", "--defined-only", path],
                                 capture_output=True, text=True)
            for line in run.stdout.split("\n"):
                symbol, _, place = line.partition("\t")
                fields = symbol.split(" ", 2)
                if len(fields) < 3:
                    continue
                number = place.rpartition(":")[2]
                found.setdefault(fields[2], []).append(
                    (source, int(number) if number.isdigit() else 0))
    return found


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().split("\n\n")[-1], file=sys.stderr)
        return 2
    build = sys.argv[1]
    architecture = sys.argv[2] if len(sys.argv) > 2 else os.path.join(TOP, "ARCHITECTURE.md")
    rows = table_rows(architecture)
    if not rows:
        print(f"{shown(architecture)}: no table under \"{HEADING}\"")
        return 1
    listed = objects_listed(build)
    if not listed:
        print(f"{build}: tools/count_globals.sh lists no object there: "
              "it reads a Debug build (make asan makes build-asan/)")
        return 1
    places = definitions(build)

    findings, matched = [], set()
    for full_name in listed:
        name = full_name.rpartition("::")[2]
        where = places.get(full_name) or [("?", 0)]
        for source, line in where:
            stem = os.path.splitext(os.path.basename(source))[0]
            folder = os.path.basename(os.path.dirname(source))
            rows_named = [row for row in rows if row[1] == name]
            fitting = [row for row in rows_named
                       if row[3] == stem and (not row[2] or row[2] == folder)]
            at = f"{source}:{line}" if line else source
            if fitting:
                matched.update(row[0] for row in fitting)
            elif rows_named:
                row = rows_named[0]
                findings.append(f"{at}: {full_name} is defined here, but the table of "
                                f"{shown(architecture)}:{row[0]} places it in "
                                f"`{row[2] + '/' if row[2] else ''}{row[3]}`")
                matched.add(row[0])
            else:
                findings.append(f"{at}: {full_name} lasts for the run, but {shown(architecture)}'s "
                                f"table \"{HEADING[3:]}\" has no row for it")
    for number, name, folder, file in rows:
        if number not in matched:
            findings.append(f"{shown(architecture)}:{number}: the row of `{name}` "
                            f"(`{folder + '/' if folder else ''}{file}`) names an object that "
                            f"tools/count_globals.sh {build} does not list")

    for finding in findings:
        print(finding)
    print(f"{len(listed)} objects of the core library, {len(rows)} rows in "
          f"\"{HEADING[3:]}\": {len(findings)} finding(s)")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
