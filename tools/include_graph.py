#!/usr/bin/env python3
"""Prints the folder-level include graph of the product's sources and fails
on a circle between folders or on an include that reaches up a layer.

    tools/include_graph.py            # the graph, then the verdict
    tools/include_graph.py --files A B  # the include chains from folder A to B

A folder is a top-level directory of the repository (its subfolders belong to
it). Tests, benchmarks and tools may include anything and are not read.
"""
import os
import re
import sys
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The layers from the ground up; a folder may include its own files and those
# of the layers below it. Folders on one row are side by side and may not
# include each other.
LAYERS = [
    ["core"],
    ["language", "compiler"],
    ["io", "host"],
    ["input", "audio"],
    ["graphics"],
    ["engine3d"],
    ["loaders"],
    ["startup"],
    ["game"],
]
NOT_PRODUCT = {"tests", "bench", "tools", "data", "build", "examples"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def product_files():
    for top in sorted(os.listdir(ROOT)):
        path = os.path.join(ROOT, top)
        if top.startswith(".") or top in NOT_PRODUCT or top.startswith("build") or not os.path.isdir(path):
            continue
        for folder, dirs, files in os.walk(path):
            dirs.sort()
            for name in sorted(files):
                if name.endswith((".h", ".cpp", ".hpp", ".cc", ".inc")):
                    yield os.path.relpath(os.path.join(folder, name), ROOT)


def resolve(including, target):
    """The repository path an include names, or None for a system header."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), target))
    if os.path.exists(os.path.join(ROOT, beside)):
        return beside
    if os.path.exists(os.path.join(ROOT, target)):
        return os.path.normpath(target)
    return None


def file_graph():
    edges = defaultdict(set)
    for f in product_files():
        with open(os.path.join(ROOT, f), encoding="utf-8", errors="replace") as text:
            for line in text:
                m = INCLUDE.match(line)
                if m:
                    target = resolve(f, m.group(1))
                    if target:
                        edges[f].add(target)
    return edges


def folder_of(path):
    return path.split(os.sep)[0]


def folder_cycles(folder_edges):
    """Strongly connected components of more than one folder (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(folder_edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in sorted(folder_edges):
        if v not in index:
            visit(v)
    return found


def main():
    files = file_graph()
    if len(sys.argv) == 4 and sys.argv[1] == "--files":
        for f, targets in sorted(files.items()):
            for t in sorted(targets):
                if folder_of(f) == sys.argv[2] and folder_of(t) == sys.argv[3]:
                    print(f"{f} -> {t}")
        return 0

    counts = defaultdict(int)
    for f, targets in files.items():
        for t in targets:
            a, b = folder_of(f), folder_of(t)
            if a != b:
                counts[(a, b)] += 1
    folder_edges = defaultdict(set)
    for a, b in counts:
        folder_edges[a].add(b)
    for (a, b), n in sorted(counts.items()):
        print(f"{a:>9} -> {b:<9} {n:4} include{'s' if n != 1 else ''}")

    rank = {folder: level for level, row in enumerate(LAYERS) for folder in row}
    failed = False
    for cycle in folder_cycles(folder_edges):
        print("circle between folders: " + " <-> ".join(cycle))
        failed = True
    for (a, b), n in sorted(counts.items()):
        if a not in rank or b not in rank:
            print(f"folder without a layer: {a if a not in rank else b}")
            failed = True
        elif rank[b] >= rank[a]:
            print(f"{a} includes {b}, which is not below it (see {sys.argv[0]} --files {a} {b})")
            failed = True
    print("include graph: " + ("FAILED" if failed else "layers stack, no circle"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
