#!/usr/bin/env python3
"""Usage: tools/symbol_graph.py BUILD_DIR [LIBRARY...]

Print, per static library of a build, the groups of object files that call
each other in a loop (strongly connected components of the file call graph),
and every call from one library into another."""
import subprocess, sys, os, collections

def nm(path):
    out = subprocess.run(["nm", "-A", "--defined-only", path], capture_output=True, text=True).stdout
    und = subprocess.run(["nm", "-A", "--undefined-only", path], capture_output=True, text=True).stdout
    return out, und

def parse(text, defined):
    res = collections.defaultdict(set)
    for line in text.splitlines():
        # libx.a:file.o:  addr T sym   or libx.a:file.o:  U sym
        parts = line.split(":", 2)
        if len(parts) < 3: continue
        obj = parts[1]
        f = parts[2].split()
        if not f: continue
        if defined:
            if len(f) < 3: continue
            kind, sym = f[1], f[2]
            # Strong global definitions only: weak ones (inline functions,
            # templates) are copied into every file that uses them.
            if kind in ("T", "D", "B", "R"):
                res[obj].add(sym)
        else:
            res[obj].add(f[-1])
    return res

def tarjan(nodes, edges):
    index = {}; low = {}; st = []; on = set(); out = []; c = [0]
    sys.setrecursionlimit(10000)
    def sc(v):
        index[v] = low[v] = c[0]; c[0] += 1; st.append(v); on.add(v)
        for w in edges[v]:
            if w not in index: sc(w); low[v] = min(low[v], low[w])
            elif w in on: low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = st.pop(); on.discard(w); comp.append(w)
                if w == v: break
            out.append(comp)
    for v in nodes:
        if v not in index: sc(v)
    return out

if len(sys.argv) < 2:
    sys.exit(__doc__)
build = sys.argv[1]
libs = sys.argv[2:] or ["platform", "vc1", "codecs", "transcoder", "toolkit", "converter"]
# A folder without the libraries (no build there, or a partial one) would
# give a report that reads like a clean one.
missing = [lib for lib in libs if not os.path.exists(os.path.join(build, "lib%s.a" % lib))]
if missing:
    sys.exit("symbol_graph.py: no %s in '%s' (./run.sh builds the libraries in 'build', "
             "./test.sh in 'build-test')" % (", ".join("lib%s.a" % lib for lib in missing), build))
defs = {}; unds = {}; owner = {}
for lib in libs:
    p = os.path.join(build, "lib%s.a" % lib)
    d, u = nm(p)
    D = parse(d, True); U = parse(u, False)
    for o in set(D) | set(U):
        key = (lib, o)
        defs[key] = D.get(o, set()); unds[key] = U.get(o, set())
        for s in defs[key]: owner.setdefault(s, key)
edges = collections.defaultdict(set)
cross = collections.Counter()
for k, us in unds.items():
    for s in us:
        t = owner.get(s)
        if t and t != k:
            if t[0] == k[0]: edges[k].add(t)
            else: cross[(k[0], t[0])] += 1
for lib in libs:
    nodes = [k for k in defs if k[0] == lib]
    if not nodes: continue
    comps = [c for c in tarjan(nodes, edges) if len(c) > 1]
    big = max((len(c) for c in comps), default=1)
    print("%-11s %3d files, largest circle %2d files%s" % (lib, len(nodes), big,
          "" if not comps else ": " + "; ".join(" ".join(sorted(o for _, o in c)) for c in comps)))
print("calls between libraries (caller -> callee: symbols referenced):")
for (a, b), n in sorted(cross.items()):
    print("  %s -> %s: %d" % (a, b, n))
