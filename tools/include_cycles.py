#!/usr/bin/env python3
"""Reports the include cycles among the modules of src/.

A module is a header and its source file (x.hpp and x.cpp are one module);
an edge runs from a module to every module whose header it includes with
#include "...". Every strongly connected group of more than one module is
a cycle. Each cycle is shown by the includes that close it, each with its
file and line. Exit status 1 when there is one.
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else "src"
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
edges = {}
# The first include of each edge: (file, line, header), for the report.
where = {}
for folder, _, names in os.walk(root):
    for name in sorted(names):
        if not name.endswith((".hpp", ".cpp")):
            continue
        path = os.path.join(folder, name)
        module = os.path.splitext(os.path.relpath(path, root))[0]
        edges.setdefault(module, set())
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = include.match(line)
                if not match:
                    continue
                target = match.group(1)
                other = os.path.splitext(target)[0]
                if other != module and os.path.exists(os.path.join(root, target)):
                    edges[module].add(other)
                    where.setdefault((module, other), (path, number, target))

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


def closing_path(group):
    """The shortest way from the group's first module back to it, inside the group."""
    start, members = group[0], set(group)
    came_from, queue = {}, [start]
    while queue:
        v = queue.pop(0)
        for w in sorted(edges[v] & members):
            if w == start:
                path = [v]
                while path[-1] != start:
                    path.append(came_from[path[-1]])
                return list(reversed(path)) + [start]
            if w not in came_from:
                came_from[w] = v
                queue.append(w)
    return [start]


for group in groups:
    print("cycle: " + " <-> ".join(group))
    path = closing_path(group)
    for v, w in zip(path, path[1:]):
        file, number, target = where[(v, w)]
        print(f'{file}:{number}: includes "{target}"')
print(f"{len(edges)} modules, {len(groups)} include cycle(s)")
sys.exit(1 if groups else 0)
