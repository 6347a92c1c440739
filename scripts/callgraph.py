#!/usr/bin/env python3
"""The call graph between the tool's objects, read from nm.

An object A has an edge to an object B when A refers to a symbol (a function
or a variable) that B defines. The script prints the number of objects and
edges, every group of objects that reach each other (a strongly connected
group), and every elementary cycle, shortest first.

    callgraph.py OBJECT...             the figure, as doc/CALLGRAPH.md shows it
    callgraph.py --edges OBJECT...     every edge with the symbols behind it
    callgraph.py --allow A,B,.. OBJ..  exit 1 unless the only group of more
                                       than one object is exactly A, B, ..

The build runs the figure as the target `callgraph` and the check as the
test `callgraph_cycles`.
"""
import os
import subprocess
import sys


def symbols(path):
    """The symbols that the object at path defines and the ones it uses."""
    out = subprocess.run(["nm", "-P", path], capture_output=True, text=True,
                         check=True).stdout
    defined, used = set(), set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 2:
            continue
        name, kind = fields[0], fields[1]
        if kind == "U":
            used.add(name)
        elif kind.isupper():
            defined.add(name)
    return defined, used


def object_name(path):
    """foo.cc.o and foo.o both as foo.o."""
    base = os.path.basename(path)
    return base[:-len(".cc.o")] + ".o" if base.endswith(".cc.o") else base


def graph(paths):
    """The objects' edges: {object: {object it uses: [symbols]}}."""
    info = {object_name(p): symbols(p) for p in paths}
    owner = {}
    for name, (defined, _) in info.items():
        for sym in defined:
            owner[sym] = name
    edges = {name: {} for name in info}
    for name, (_, used) in info.items():
        for sym in sorted(used):
            target = owner.get(sym)
            if target is not None and target != name:
                edges[name].setdefault(target, []).append(sym)
    return edges


def groups(edges):
    """The strongly connected groups of more than one object (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in edges[node]:
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return sorted(found)


def cycles(edges):
    """Every elementary cycle, each once: it starts at its smallest object
    and passes only through larger ones."""
    found = []
    nodes = sorted(edges)
    for start in nodes:
        path, on_path = [start], {start}

        def walk(node, start=start, path=path, on_path=on_path):
            for nxt in sorted(edges[node]):
                if nxt == start:
                    found.append(list(path))
                elif nxt > start and nxt not in on_path:
                    path.append(nxt)
                    on_path.add(nxt)
                    walk(nxt)
                    on_path.discard(nxt)
                    path.pop()

        walk(start)
    return sorted(found, key=lambda c: (len(c), c))


def main(argv):
    allow = None
    show_edges = False
    args = argv[1:]
    if args and args[0] == "--edges":
        show_edges, args = True, args[1:]
    elif len(args) >= 2 and args[0] == "--allow":
        allow, args = sorted(args[1].split(",")), args[2:]
    if not args:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    edges = graph(args)
    if show_edges:
        for name in sorted(edges):
            for target, syms in sorted(edges[name].items()):
                print(f"{name} -> {target}: {' '.join(syms)}")
        return 0
    found = groups(edges)
    if allow is not None:
        if found == [allow] or (not found and not allow):
            return 0
        print("callgraph: the objects that call each other in a circle are",
              "; ".join(", ".join(g) for g in found) or "none",
              "but only", ", ".join(allow), "may", file=sys.stderr)
        for cycle in cycles(edges):
            print("  " + " -> ".join(cycle + [cycle[0]]), file=sys.stderr)
        return 1
    count = sum(len(t) for t in edges.values())
    every = cycles(edges)
    print(f"objects: {len(edges)}, call edges: {count}")
    print(f"groups that call each other: {len(found)}")
    for group in found:
        print(f"  {len(group)} objects: {', '.join(group)}")
    print(f"elementary cycles: {len(every)}")
    for cycle in every:
        print("  " + " -> ".join(cycle + [cycle[0]]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
