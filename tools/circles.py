#!/usr/bin/env python3
"""circles.py - the calls between the units of the editor library, and the
circles among them.

Each object file of libmoxcore.a is a unit; an undefined function of one unit
that another defines is a call from the first to the second.  Calls to the
services every layer may use (messages, the interrupt poll and route, the
progress notices) are left out.  Prints each strongly connected component of
more than one unit, largest first, and with -v every unit's callees.

    tools/circles.py build/libmoxcore.a [-v]
"""
import subprocess
import sys

# The services every layer may call: messages, the interrupt, progress.
SERVICES = {
    "emsg", "msg", "sysemsg", "out_stderr", "out_stdout", "batch_error", "batch_mode",
    "check_intr", "intr_requested", "intr_catch", "intr_ignore", "interrupted",
    "progress_start", "progress", "progress_end", "progress_cancel",
    "IntrRoute::IntrRoute", "IntrRoute::~IntrRoute",
}


def symbols(archive):
    """{unit: (functions defined, symbols undefined)} of the archive's
    objects, demangled names."""
    out = subprocess.run(["nm", "-C", archive], capture_output=True, text=True, check=True).stdout
    units, unit = {}, None
    for line in out.splitlines():
        if line.endswith(".o:"):
            unit = line[:-3].replace(".cpp", "")
            units[unit] = (set(), set())
            continue
        if unit is None or not line.strip():
            continue
        # An undefined symbol has no address: "U name", where a demangled
        # name holds blanks ("mox::f(char const*, int)").
        undef = line.split(None, 1)
        if undef[0] == "U" and len(undef) == 2:
            units[unit][1].add(undef[1])
            continue
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1] in "TtWw":
            units[unit][0].add(parts[2])  # functions only: shared variables are no calls
    return units


def bare(sym):
    """The name without its namespace and parameters: mox::emsg(char const*) -> emsg."""
    name = sym.split("(", 1)[0]
    return name[5:] if name.startswith("mox::") else name


def graph(units):
    owner = {}
    for u, (defined, _) in units.items():
        for s in defined:
            owner.setdefault(s, u)
    edges = {u: set() for u in units}
    for u, (_, undefined) in units.items():
        for s in undefined:
            v = owner.get(s)
            if v and v != u and bare(s) not in SERVICES:
                edges[u].add(v)
    return edges


def components(edges):
    """Tarjan's strongly connected components."""
    index, low, stack, on, comps, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in edges[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            comps.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in sorted(edges):
        if v not in index:
            visit(v)
    return sorted((c for c in comps if len(c) > 1), key=len, reverse=True)


def main():
    args = [a for a in sys.argv[1:] if a != "-v"]
    archive = args[0] if args else "build/libmoxcore.a"
    edges = graph(symbols(archive))
    if "-v" in sys.argv:
        for u in sorted(edges):
            print(f"{u} -> {' '.join(sorted(edges[u]))}")
    comps = components(edges)
    for c in comps:
        print(f"circle of {len(c)}: {' '.join(c)}")
    if not comps:
        print("no circle")


if __name__ == "__main__":
    main()
