#!/usr/bin/env python3
"""How the curve window's files lean on each other.

Prints, for a source tree (default: the repository this script lives in):
  - the groups of curvewnd components that include each other in a circle (a component is a header with its
    sources; a source without a header of its own joins the component whose name starts its file name), and
  - how often the parts (plots, axes, panes, legends) call through their owner pointer, by callee, and which
    type that owner is.

Usage: scripts/curvewnd_coupling.py [tree]
"""
import collections
import os
import re
import sys

PARTS = ["plot.cpp", "plot_decorations.cpp", "plot_draw.cpp", "plot_matrix_meter.cpp", "x_axis.cpp",
         "y_axis.cpp", "curve_pane.cpp", "legend.cpp"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"curvewnd/([A-Za-z0-9_]+)\.h"', re.M)
# Calls by which a part tells its window something (rather than asking).
REPORTS = ["InvalidateArea", "LayOutAndShow", "RecalcLayout", "UpdateDisplay", "OnPlotVisibilityChanged",
           "InvalidateLegend", "UpdateYAxes", "PostEvent", "OnXRangeChanged", "OnPaneContentChanged",
           "OnValueTipChanged", "RemoveOwnedChannel"]
OWNER_CALL = re.compile(r"\b(?:m_pOwner|GetOwner\(\)|owner)->([A-Za-z_][A-Za-z0-9_]*)")


def component_of(name, headers):
    stem = name.rsplit(".", 1)[0]
    if stem in headers:
        return stem
    best = ""
    for h in headers:
        if stem.startswith(h + "_") and len(h) > len(best):
            best = h
    return best or stem


def strongly_connected(graph):
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in graph.get(v, ()):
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
            groups.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return groups


def main():
    tree = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    folder = os.path.join(tree, "curvewnd")
    files = sorted(f for f in os.listdir(folder)
                   if f.endswith((".h", ".cpp")) and not f.endswith("_test.cpp"))
    headers = {f[:-2] for f in files if f.endswith(".h")}
    graph = collections.defaultdict(set)
    for f in files:
        src = component_of(f, headers)
        graph[src]
        with open(os.path.join(folder, f), encoding="utf-8") as fh:
            for target in INCLUDE.findall(fh.read()):
                if target != src:
                    graph[src].add(target)
    cycles = [g for g in strongly_connected(graph) if len(g) > 1]
    print(f"components: {len(graph)}; files: {len(files)}")
    for g in cycles:
        print(f"circle of {len(g)} components (in {sum(component_of(f, headers) in g for f in files)} files):")
        print("   " + " ".join(g))
    if not cycles:
        print("no circle")

    calls = collections.Counter()
    per_file = collections.Counter()
    for f in PARTS:
        path = os.path.join(folder, f)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as fh:
            text = fh.read()
        for callee in OWNER_CALL.findall(text):
            calls[callee] += 1
            per_file[f] += 1
    owner_types = collections.Counter()
    for h in ["plot.h", "x_axis.h", "y_axis.h", "curve_pane.h"]:
        with open(os.path.join(folder, h), encoding="utf-8") as fh:
            owner_types.update(re.findall(r"\b(CTVR[A-Za-z]+)\* m_pOwner\b", fh.read()))
    to_plot = {c: calls.pop(c) for c in ("Invalidate", "SortMarkers") if c in calls}
    reads = {c: calls.pop(c) for c in ("View", "Settings") if c in calls}
    reports = {c: calls.pop(c) for c in REPORTS if c in calls}
    print(f"calls through the owner in the parts: {sum(calls.values()) + sum(reports.values())}"
          f" (and {sum(reads.values())} reads of the handed view, {sum(to_plot.values())} calls of a marker or"
          " value line to its plot)")
    print("   reports: " + ", ".join(f"{c} {n}" for c, n in reports.items()))
    print("   by file: " + ", ".join(f"{f} {n}" for f, n in per_file.items()))
    print("   questions, by callee: " + ", ".join(f"{c} {n}" for c, n in calls.most_common()))
    print("   owner types: " + ", ".join(f"{t} {n}" for t, n in owner_types.most_common()))


if __name__ == "__main__":
    main()
