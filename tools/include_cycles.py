#!/usr/bin/env python3
"""Reports the include cycles among the modules of src/.

A module is a header and its source file (x.hpp and x.cpp are one module);
an edge runs from a module to every module whose header it includes with
#include "...". Every strongly connected group of more than one module is
a cycle. Exit status 1 when there is one.
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else "src"
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
edges = {}
for folder, _, names in os.walk(root):
    for name in names:
        if not name.endswith((".hpp", ".cpp")):
            continue
        path = os.path.join(folder, name)
        module = os.path.splitext(os.path.relpath(path, root))[0]
        with open(path, encoding="utf-8", errors="replace") as f:
            targets = include.findall(f.read())
        edges.setdefault(module, set())
        for target in targets:
            other = os.path.splitext(target)[0]
            if other != module and os.path.exists(os.path.join(root, target)):
                edges[module].add(other)

# Tarjan's strongly connected components.
index, low, on_stack, stack, groups = {}, {}, set(), [], []
def visit(v):
    index[v] = low[v] = len(index)
    stack.append(v)
    on_stack.add(v)
    for w in sorted(edges.get(v, ())):
        if w not in index:
            visit(w)
            low[v] = min(low[v], low[w])
        elif w in on_stack:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        group = []
        while True:
            w = stack.pop()
            on_stack.discard(w)
            group.append(w)
            if w == v:
                break
        if len(group) > 1:
            groups.append(sorted(group))
sys.setrecursionlimit(10000)
for v in sorted(edges):
    if v not in index:
        visit(v)
for group in groups:
    print("cycle: " + " <-> ".join(group))
print(f"{len(edges)} modules, {len(groups)} include cycle(s)")
sys.exit(1 if groups else 0)
