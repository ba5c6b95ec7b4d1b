#!/usr/bin/env python3
"""Checks that the includes of src/ run downward only.

The layers are the folders of src/, in the order of tools/layers.txt (the
top first). A file includes headers of its own folder and of the folders
below it, and the generated talquin_version.hpp, nothing else of src/.
Every folder of src/ must be a layer, and ARCHITECTURE.md must draw the
layers in the same order.

Each finding names the file and line:
    src/textio/line_reader.cpp:14: includes "checker/fields.hpp", a layer above textio/ ...
Exit status 1 when there is one.

Usage: tools/check_layers.py [SRC_DIR [ARCHITECTURE_MD]]
"""
import os
import re
import sys

TOOLS = os.path.dirname(os.path.abspath(__file__))
LAYERS_FILE = os.path.join(TOOLS, "layers.txt")
# Made by CMake from src/version.hpp.in into the build directory; every
# layer may include it.
GENERATED = {"talquin_version.hpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def shown(path):
    return os.path.relpath(path)


def read_layers():
    layers = []
    with open(LAYERS_FILE, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            name = line.split("#", 1)[0].strip().rstrip("/")
            if name:
                layers.append((name, number))
    return layers


def drawn_layers(architecture):
    """The folders the first drawing of ARCHITECTURE.md names, with their lines."""
    with open(architecture, encoding="utf-8") as f:
        lines = f.read().split("\n")
    drawn, inside = [], False
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            if inside:
                return drawn
            inside = True
            continue
        match = re.match(r"([a-z_]+)/\s", line + " ") if inside else None
        if match:
            drawn.append((match.group(1), number))
    return drawn


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "src"
    architecture = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        os.path.dirname(os.path.abspath(root)), "ARCHITECTURE.md")
    layers = read_layers()
    order = [name for name, _ in layers]
    rank = {name: place for place, name in enumerate(order)}
    findings = []

    for name, number in layers:
        if not os.path.isdir(os.path.join(root, name)):
            findings.append(f"{shown(LAYERS_FILE)}:{number}: names {name}/, which {root}/ does not have")
    for entry in sorted(os.listdir(root)):
        path = os.path.join(root, entry)
        if os.path.isdir(path) and entry not in rank:
            findings.append(f"{shown(path)}/: a folder that {shown(LAYERS_FILE)} does not place among the layers")
        elif entry.endswith((".hpp", ".cpp")):
            findings.append(f"{shown(path)}: a source file outside every layer's folder")

    if os.path.exists(architecture):
        drawn = drawn_layers(architecture)
        if [name for name, _ in drawn] != order:
            line = drawn[0][1] if drawn else 1
            findings.append(
                f"{shown(architecture)}:{line}: the drawing shows the layers as "
                f"{', '.join(name + '/' for name, _ in drawn) or 'nothing'}; "
                f"{shown(LAYERS_FILE)} orders them {', '.join(name + '/' for name in order)}")

    files = includes = 0
    for layer in order:
        below = ", ".join(name + "/" for name in order[rank[layer]:])
        for folder, _, names in os.walk(os.path.join(root, layer)):
            for name in sorted(names):
                if not name.endswith((".hpp", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                files += 1
                with open(path, encoding="utf-8", errors="replace") as f:
                    lines = f.read().split("\n")
                for number, line in enumerate(lines, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    quoted, angled = match.groups()
                    target = quoted or angled
                    # Where the compiler finds it: beside the file (quotes
                    # only), then in src/, the one include directory.
                    found = None
                    if quoted and os.path.exists(os.path.join(folder, target)):
                        found = os.path.join(folder, target)
                    elif os.path.exists(os.path.join(root, target)):
                        found = os.path.join(root, target)
                    if found is None:
                        if quoted and target not in GENERATED:
                            findings.append(f"{shown(path)}:{number}: includes \"{target}\", "
                                            f"which is no header of {root}/")
                        continue
                    includes += 1
                    parts = os.path.relpath(os.path.realpath(found), os.path.realpath(root)).split(os.sep)
                    other = parts[0] if len(parts) > 1 else None
                    if other not in rank:
                        findings.append(f"{shown(path)}:{number}: includes \"{target}\", "
                                        f"which is in no layer's folder")
                    elif rank[other] < rank[layer]:
                        findings.append(f"{shown(path)}:{number}: includes \"{target}\": {other}/ is a "
                                        f"layer above {layer}/, which includes only {below}")

    for finding in findings:
        print(finding)
    print(f"{files} files, {includes} includes of {root}/ in the layers "
          f"{' > '.join(name + '/' for name in order)}: {len(findings)} finding(s)")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
