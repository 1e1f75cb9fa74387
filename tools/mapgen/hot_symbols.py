#!/usr/bin/env python3
"""Writes the functions that map compiles run, one symbol a line, for the
linker to place together at the start of mapgen's code (mapgen.order).

Usage: hot_symbols.py MAPGEN [--keep LIST] > tools/mapgen/mapgen.order

MAPGEN is an optimised build of mapgen (build/release/tools/mapgen/mapgen).
The inputs are the demo map Atlantis, a generated town of a real extract's
shape (2.5 km, as the benchmark's) and a generated region (10 km), each as
.osm, .osm.pbf and .osm.bz2. Each is compiled under valgrind's callgrind,
which counts every instruction run, and each instruction's address is
looked up among MAPGEN's functions (nm); then a few times at full speed
under perf, where a thread waits on another as it does not under
valgrind, adding the functions whose pages the compile faulted in. The
functions every kind of input runs come first, then those of .osm and
.osm.pbf, of .osm alone, of .osm.pbf alone, then those of .osm.bz2: each
kind of compile finds its code in as few places as can be. Within a group
the functions come in the order the compiles first ran them. MAPGEN is best
linked with the list to replace: the faults then show the functions it
lacks. With --keep the functions of LIST (the list MAPGEN was linked with)
that this run did not see stay, last, where MAPGEN still has them: the
faults do not show a function of the list that runs only at full speed
(the vDSO's setup, say), as its page came in with others of the list.

Why: the kernel maps a program's code 64 KiB at a time around each page
it runs, so the few functions a compile runs, spread among all of mapgen's
subcommands and the C and C++ libraries, made nearly all of its 3 MB of
code resident; placed together they take about a half of that.
"""
import bisect
import bz2
import os
import re
import shutil
import subprocess
import sys
import tempfile

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# An instruction line of callgrind's output with --dump-instr=yes: an
# address, absolute or relative to the line before, then its costs.
INSTRUCTION = re.compile(r"^(0x[0-9a-f]+|[+-]\d+|\*)\s")
# The full-speed compiles of each input under perf.
PERF_RUNS = 3
# The groups in the order they are written, by the kinds of input that ran
# a function.
GROUPS = [{"osm", "pbf", "bz2"}, {"osm", "pbf"}, {"osm"}, {"pbf"}, {"osm", "bz2"}, {"pbf", "bz2"}, {"bz2"}]


class Functions:
    """The code symbols of a program, looked up by address."""

    def __init__(self, program):
        out = subprocess.run(["nm", "-S", "--defined-only", program], check=True, capture_output=True,
                             text=True).stdout
        symbols = []
        for line in out.splitlines():
            parts = line.split()
            if len(parts) == 4 and parts[2] in "tTwWiI":
                start = int(parts[0], 16)
                symbols.append((start, start + max(int(parts[1], 16), 1), parts[3]))
        symbols.sort()
        self.symbols = symbols
        self.starts = [s[0] for s in symbols]

    def at(self, address):
        """The index of the function holding address, None when none does."""
        k = bisect.bisect_right(self.starts, address) - 1
        return k if k >= 0 and address < self.symbols[k][1] else None


def callgrind_addresses(profile):
    """Each instruction address of a callgrind profile, in file order."""
    last = 0
    with open(profile) as f:
        for line in f:
            m = INSTRUCTION.match(line)
            if not m:
                continue
            t = m.group(1)
            if t.startswith("0x"):
                last = int(t, 16)
            elif t != "*":
                last += int(t)
            yield last


def perf_addresses(mapgen, source, out, work):
    """The addresses of the page faults of full-speed compiles; none where
    perf is missing or may not count them."""
    if not shutil.which("perf"):
        return
    data = os.path.join(work, "perf.data")
    for _ in range(PERF_RUNS):
        r = subprocess.run(["perf", "record", "-q", "-e", "minor-faults", "-c", "1", "-d", "-o", data, mapgen,
                            "compile", source, out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode != 0:
            return
        script = subprocess.run(["perf", "script", "-i", data, "-F", "addr"], capture_output=True, text=True)
        for line in script.stdout.split():
            yield int(line, 16)


def inputs(mapgen, work):
    """The demo map, a town and a region, each as .osm, .osm.pbf and
    .osm.bz2, with their kinds."""
    make_region = os.path.join(SRC, "tools/atlantis/make_region.py")
    town, region = os.path.join(work, "town.osm"), os.path.join(work, "region.osm")
    subprocess.run([sys.executable, make_region, town, "2.5", "--real"], check=True)
    subprocess.run([sys.executable, make_region, region, "10"], check=True)
    files = []
    for xml in (os.path.join(SRC, "tools/atlantis/atlantis.osm"), town, region):
        base = os.path.join(work, os.path.basename(xml))
        subprocess.run([mapgen, "convert", xml, base + ".pbf"], check=True, stdout=subprocess.DEVNULL)
        with open(xml, "rb") as src, bz2.open(base + ".bz2", "wb") as dst:
            shutil.copyfileobj(src, dst)
        files += [(xml, "osm"), (base + ".pbf", "pbf"), (base + ".bz2", "bz2")]
    return files


def main():
    args = sys.argv[1:]
    keep = []
    if len(args) == 3 and args[1] == "--keep":
        with open(args[2]) as f:
            keep = f.read().split()
        args = args[:1]
    if len(args) != 1 or args[0].startswith("-"):
        sys.stderr.write(__doc__)
        return 2
    mapgen = os.path.abspath(args[0])
    if not shutil.which("valgrind"):
        sys.stderr.write("hot_symbols.py: valgrind is not installed\n")
        return 1
    functions = Functions(mapgen)
    # Each function run: the kinds of input that ran it, in the order first run.
    kinds = {}
    work = tempfile.mkdtemp(prefix="hot-symbols-")
    try:
        out = os.path.join(work, "out")
        for i, (source, kind) in enumerate(inputs(mapgen, work)):
            profile = os.path.join(work, "callgrind.%d" % i)
            subprocess.run(["valgrind", "--tool=callgrind", "--dump-instr=yes", "--callgrind-out-file=" + profile,
                            mapgen, "compile", source, out], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            for address in list(callgrind_addresses(profile)) + list(perf_addresses(mapgen, source, out, work)):
                k = functions.at(address)
                if k is not None:
                    kinds.setdefault(k, set()).add(kind)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    placed = set()
    for group in GROUPS:
        for k, ran in kinds.items():
            if ran == group:
                placed.add(functions.symbols[k][2])
                print(functions.symbols[k][2])
    names = {s[2] for s in functions.symbols}
    for name in keep:
        if name in names and name not in placed:
            placed.add(name)
            print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
