#!/usr/bin/env python3
"""Writes a synthetic OpenStreetMap region for benchmarks: SIZE x SIZE km of
countryside crossed by secondary roads every 2 km and a motorway, with a
town of streets, house numbers and POIs every 10 km.

Usage: make_region.py OUT.osm [SIZE_KM] [--meta]   (default 100; the same on every run)

--meta gives every element the attributes of a full extract (version,
timestamp, changeset, uid, user), so that a file of a given size holds as
many objects as a real extract of that size, not the roads of a larger area.
"""
import math
import shutil
import sys
import tempfile

LAT0 = 31.0
LON0 = -24.0
M_PER_DEG_LAT = 111320.0
M_PER_DEG_LON = 111320.0 * math.cos(math.radians(LAT0))


def main():
    args = [a for a in sys.argv[1:] if a != "--meta"]
    meta = len(args) != len(sys.argv) - 1
    if len(args) not in (1, 2):
        sys.stderr.write(__doc__)
        return 2
    size = float(args[1]) * 1000 if len(args) == 2 else 100000.0
    out = open(args[0], "w", encoding="utf-8")
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n<osm version="0.6" generator="make_region.py">\n')
    # Nodes go straight to the file, ways wait in a scratch file: a large
    # region is never held in memory.
    ways_file = tempfile.TemporaryFile("w+", encoding="utf-8")
    nodes = {}
    next_id = [1]

    def attrs(oid):
        if not meta:
            return ""
        return (' version="%d" timestamp="20%02d-%02d-%02dT%02d:%02d:%02dZ" changeset="%d" uid="%d" user="mapper %d"'
                % (1 + oid % 7, 10 + oid % 14, 1 + oid % 12, 1 + oid % 28, oid % 24, oid % 60, (oid * 7) % 60,
                   40000000 + oid // 50, 1000 + oid % 9973, oid % 9973))

    def node(x, y, tags=None):
        key = (round(x, 1), round(y, 1))
        if not tags and key in nodes:
            return nodes[key]
        nid = next_id[0]
        next_id[0] += 1
        lat = LAT0 + (y - size / 2) / M_PER_DEG_LAT
        lon = LON0 + (x - size / 2) / M_PER_DEG_LON
        if tags:
            out.write('  <node id="%d"%s lat="%.7f" lon="%.7f">\n' % (nid, attrs(nid) or ' version="1"', lat, lon))
            for k in sorted(tags):
                out.write('    <tag k="%s" v="%s"/>\n' % (k, tags[k]))
            out.write('  </node>\n')
        else:
            nodes[key] = nid
            out.write('  <node id="%d"%s lat="%.7f" lon="%.7f"/>\n' % (nid, attrs(nid) or ' version="1"', lat, lon))
        return nid

    wid = [1]

    def way(refs, tags):
        lines = ['  <way id="%d"%s>\n' % (wid[0], attrs(wid[0]) or ' version="1"')]
        wid[0] += 1
        lines += ['    <nd ref="%d"/>\n' % r for r in refs]
        lines += ['    <tag k="%s" v="%s"/>\n' % (k, tags[k]) for k in sorted(tags)]
        lines.append('  </way>\n')
        ways_file.write("".join(lines))

    step = 250.0
    count = int(size / step)
    # Country roads every 2 km, both directions, a node every 250 m.
    for i in range(0, count + 1, 8):
        c = i * step
        way([node(k * step, c) for k in range(count + 1)],
            {"highway": "secondary", "name": "East Road %d" % (i // 8), "ref": "B%d" % (i // 8), "maxspeed": "80"})
        way([node(c, k * step) for k in range(count + 1)],
            {"highway": "secondary", "name": "North Road %d" % (i // 8), "maxspeed": "80"})
    # A motorway along the middle, joined to every north road it crosses.
    mid = size / 2 + 1000
    way([node(k * step, mid) for k in range(count + 1)],
        {"highway": "motorway", "ref": "A1", "oneway": "no", "maxspeed": "120"})
    # Towns: a 2 km square of 100 m blocks every 10 km.
    town = 0
    for tx in range(5000, int(size), 10000):
        for ty in range(5000, int(size), 10000):
            town += 1
            name = "Town %d" % town
            node(tx, ty, {"place": "town", "name": name})
            for j in range(21):
                y = ty - 1000 + j * 100
                street = "%s Street %d" % (name, j)
                way([node(tx - 1000 + k * 100, y) for k in range(21)],
                    {"highway": "residential", "name": street})
                for k in range(0, 20, 4):
                    node(tx - 1000 + k * 100 + 50, y + 12,
                         {"addr:housenumber": str(k + 1), "addr:street": street})
            for k in range(21):
                x = tx - 1000 + k * 100
                way([node(x, ty - 1000 + j * 100) for j in range(21)],
                    {"highway": "residential", "name": "%s Avenue %d" % (name, k)})
            # The town's south edge lies on a country road and shares its nodes.
            node(tx + 30, ty + 30, {"amenity": "fuel", "name": "%s Fuel" % name})
    ways_file.seek(0)
    shutil.copyfileobj(ways_file, out, 1 << 20)
    ways_file.close()
    out.write("</osm>\n")
    out.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
