#!/usr/bin/env python3
"""Writes a synthetic OpenStreetMap region for benchmarks: SIZE x SIZE km of
countryside crossed by secondary roads every 2 km and a motorway, with a
town of streets, house numbers and POIs every 10 km.

Usage: make_region.py OUT.osm [SIZE_KM] [--meta | --real]   (default 100; the same on every run)

--meta gives every element the attributes of a full extract (version,
timestamp, changeset, uid, user), so that a file of a given size holds as
many objects as a real extract of that size, not the roads of a larger area.

--real writes a town of a real extract's shape instead (4.9 MB for 2.5 km):
curved streets split into several ways with a node every 15-25 m, each road
with a real road's tags; most ways are buildings with their addresses;
shops and amenities with opening hours, telephone numbers and web sites;
land use, forests with clearings (multipolygons); bus, cycle and foot
routes, an administrative boundary with its name in dozens of languages,
turn restrictions; long names in Latin letters with accents and in
Cyrillic, a few with entities; every element with a full extract's
attributes, node ids of ten digits with gaps.
"""
import math
import random
import shutil
import sys
import tempfile

LAT0 = 31.0
LON0 = -24.0
M_PER_DEG_LAT = 111320.0
M_PER_DEG_LON = 111320.0 * math.cos(math.radians(LAT0))


def main():
    args = [a for a in sys.argv[1:] if a not in ("--meta", "--real")]
    meta = "--meta" in sys.argv[1:]
    real = "--real" in sys.argv[1:]
    if len(args) not in (1, 2) or (meta and real):
        sys.stderr.write(__doc__)
        return 2
    size = float(args[1]) * 1000 if len(args) == 2 else 100000.0
    if real:
        return real_region(args[0], size)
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


# Names as towns of both alphabets have them.
LATIN_STREETS = ["Obere Landstraße", "Dr.-Karl-Dorrek-Straße", "Schillerstraße", "Ringstraße",
                 "Wiener Straße", "Am Steinertor", "Alauntalstraße", "Göttweigerhofgasse",
                 "Hafenstraße", "Kasernstraße", "Mitterweg", "Josef-Wichner-Straße",
                 "Rechte Kremszeile", "Gartenaugasse", "Hohensteinstraße", "Südtiroler Platz",
                 "Austraße", "Weinzierler Straße", "Dinstlstraße", "Ringstraße Süd"]
CYRILLIC_STREETS = ["улица Большая Дмитровка", "Тверская улица", "Новослободская улица",
                    "Садовая-Кудринская улица", "улица Петровка", "Большой Каретный переулок",
                    "Краснопролетарская улица", "улица Образцова", "Сущёвская улица",
                    "проспект Мира", "Долгоруковская улица", "Селезнёвская улица",
                    "Малый Каретный переулок", "Цветной бульвар", "Страстной бульвар",
                    "улица Достоевского", "Суворовская площадь", "Самотёчная улица"]
USERS = ["Jürgen Krems", "mapper_at", "Дмитрий", "OSM-Verein Wachau", "geoplanet", "Ольга К.",
         "wachau_bike", "street-surveyor", "Herbert Müller", "Сергей Петров", "cyclemap.at", "TrafficFix"]
SHOPS = [("shop", "bakery", "Bäckerei Schmidt & Söhne"), ("amenity", "restaurant", "Gasthaus zum Goldenen Hirschen"),
         ("amenity", "pharmacy", "Aesculap-Apotheke"), ("amenity", "cafe", "Кафе «Шоколадница»"),
         ("shop", "supermarket", "BILLA"), ("amenity", "bank", "Raiffeisenbank Krems"),
         ("amenity", "school", "Bundesrealgymnasium Krems"), ("shop", "hairdresser", "Салон красоты «Ирина»"),
         ("tourism", "hotel", "Hotel Restaurant Unter den Linden"), ("amenity", "fuel", "BP Tankstelle")]
LANGS = ["ar", "be", "bg", "ca", "cs", "da", "de", "el", "en", "eo", "es", "et", "fa", "fi", "fr", "he", "hr", "hu",
         "hy", "it", "ja", "ka", "ko", "lt", "lv", "nl", "pl", "pt", "ro", "ru", "sk", "sl", "sr", "sv", "tr", "uk", "zh"]


def real_region(path, size):
    """A town of a real extract's shape over size x size metres."""
    rnd = random.Random(1861)
    out = open(path, "w", encoding="utf-8")
    later = tempfile.TemporaryFile("w+", encoding="utf-8")  # the ways, then the relations
    relations = []
    ids = {"node": 26010000000, "way": 195000000, "relation": 1120000}

    def esc(v):
        return str(v).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")

    def next_id(kind):
        ids[kind] += rnd.randint(1, 40 if kind == "node" else 12)
        return ids[kind]

    def attrs():
        user = rnd.choice(USERS)
        return (' visible="true" version="%d" changeset="%d" timestamp="20%02d-%02d-%02dT%02d:%02d:%02dZ"'
                ' user="%s" uid="%d"'
                % (rnd.randint(1, 9), rnd.randint(4000000, 140000000), rnd.randint(8, 24), rnd.randint(1, 12),
                   rnd.randint(1, 28), rnd.randint(0, 23), rnd.randint(0, 59), rnd.randint(0, 59), esc(user),
                   10000 + USERS.index(user) * 7919))

    def tags_xml(tags):
        return "".join('    <tag k="%s" v="%s"/>\n' % (esc(k), esc(tags[k])) for k in sorted(tags))

    def latlon(x, y):
        return LAT0 + (y - size / 2) / M_PER_DEG_LAT, LON0 + (x - size / 2) / M_PER_DEG_LON

    def node(x, y, tags=None):
        nid = next_id("node")
        lat, lon = latlon(x, y)
        head = '  <node id="%d"%s lat="%.7f" lon="%.7f"' % (nid, attrs(), lat, lon)
        out.write(head + ('>\n%s  </node>\n' % tags_xml(tags) if tags else '/>\n'))
        return nid

    def way(refs, tags):
        wid = next_id("way")
        later.write('  <way id="%d"%s>\n%s%s  </way>\n' % (wid, attrs(),
                                                         "".join('    <nd ref="%d"/>\n' % r for r in refs),
                                                         tags_xml(tags)))
        return wid

    def relation(members, tags):
        rid = next_id("relation")
        relations.append('  <relation id="%d"%s>\n%s%s  </relation>\n'
                         % (rid, attrs(),
                            "".join('    <member type="%s" ref="%d" role="%s"/>\n' % (t, r, esc(role))
                                    for t, r, role in members), tags_xml(tags)))
        return rid

    def ring(cx, cy, w, h, turn):
        c, s = math.cos(turn), math.sin(turn)
        pts = [node(cx + dx * c - dy * s, cy + dx * s + dy * c)
               for dx, dy in ((-w / 2, -h / 2), (w / 2, -h / 2), (w / 2, h / 2), (-w / 2, h / 2))]
        return pts + [pts[0]]

    lat0, lon0 = latlon(0, 0)
    lat1, lon1 = latlon(size, size)
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n<osm version="0.6" generator="make_region.py --real"'
              ' copyright="synthetic" attribution="none" license="none">\n')
    out.write(' <bounds minlat="%.7f" minlon="%.7f" maxlat="%.7f" maxlon="%.7f"/>\n' % (lat0, lon0, lat1, lon1))

    block = 160.0
    lines = int(size / block) + 1
    # Crossings shared by the streets of both directions, slightly off the grid.
    cross = {}
    for i in range(lines):
        for j in range(lines):
            cross[i, j] = (i * block + rnd.uniform(-12, 12), j * block + rnd.uniform(-12, 12))
    cross_ids = {}

    def crossing(i, j):
        if (i, j) not in cross_ids:
            x, y = cross[i, j]
            tags = {"highway": "traffic_signals", "crossing": "traffic_signals"} if (i + j) % 7 == 0 else None
            cross_ids[i, j] = node(x, y, tags)
        return cross_ids[i, j]

    def street_name(k):
        names = CYRILLIC_STREETS if k % 3 == 0 else LATIN_STREETS
        return names[k % len(names)] + ("" if k < len(names) else " %d" % (k // len(names)))

    road_ways = {}  # (direction, line) -> the ways of the street in order
    way_at = {}
    bus_stops = []
    for direction in (0, 1):
        for line in range(lines):
            k = direction * lines + line
            major = line % 5 == 2
            name = street_name(k)
            tags = {"highway": "secondary" if major else "residential", "name": name, "surface": "asphalt",
                    "maxspeed": "50" if major else "30", "lit": "yes", "sidewalk": "both"}
            if major:
                tags.update({"ref": "B%d" % (30 + k), "lanes": "2", "name:ru" if k % 3 else "name:de": name + " (2)"})
            elif line % 4 == 1:
                tags["oneway"] = "yes"
            ways = []
            start = 0
            while start < lines - 1:
                end = min(lines - 1, start + rnd.randint(2, 5))
                # Ways end where major streets cross.
                end = next((m for m in range(start + 1, end) if m % 5 == 2), end)
                refs = []
                for s in range(start, end):
                    a = cross[(line, s) if direction else (s, line)]
                    b = cross[(line, s + 1) if direction else (s + 1, line)]
                    refs.append(crossing(*((line, s) if direction else (s, line))))
                    steps = rnd.randint(6, 10)
                    for t in range(1, steps):
                        f = t / steps
                        bend = math.sin(f * math.pi) * rnd.uniform(-4, 4)
                        refs.append(node(a[0] + (b[0] - a[0]) * f + bend, a[1] + (b[1] - a[1]) * f + bend))
                refs.append(crossing(*((line, end) if direction else (end, line))))
                seg = dict(tags)
                if rnd.random() < 0.2:
                    seg["surface"] = "paving_stones"
                ways.append(way(refs, seg))
                for s in range(start, end):
                    way_at[direction, line, s] = ways[-1]  # the way leaving crossing s
                if major:
                    bus_stops.append(node(cross[(line, start) if direction else (start, line)][0] + 8,
                                          cross[(line, start) if direction else (start, line)][1] + 8,
                                          {"highway": "bus_stop", "public_transport": "platform", "bus": "yes",
                                           "name": street_name(k + start) + " / " + name, "shelter": "yes",
                                           "bench": "yes"}))
                start = end
            road_ways[direction, line] = ways

    # Buildings with their addresses along every block; some hold a shop.
    postcode = 3500
    for i in range(lines - 1):
        for j in range(lines - 1):
            x0, y0 = cross[i, j]
            street = street_name(lines + j)
            number = 1
            for side in (0, 1):
                for h in range(rnd.randint(5, 9)):
                    cx = x0 + 25 + h * 15
                    cy = y0 + (30 if side == 0 else block - 30)
                    refs = ring(cx, cy, rnd.uniform(8, 13), rnd.uniform(9, 15), rnd.uniform(-0.1, 0.1))
                    tags = {"building": rnd.choice(["yes", "house", "apartments", "residential", "yes"])}
                    if rnd.random() < 0.7:
                        tags.update({"addr:street": street, "addr:housenumber": str(number),
                                     "addr:city": "Krems an der Donau",
                                     "addr:postcode": str(postcode + (i * lines + j) % 20), "addr:country": "AT"})
                        number += 1
                    if rnd.random() < 0.3:
                        tags.update({"building:levels": str(rnd.randint(1, 6)),
                                     "roof:shape": rnd.choice(["gabled", "hipped", "flat"])})
                    if rnd.random() < 0.15:
                        tags["source"] = "basemap.at"
                    way(refs, tags)
                    if rnd.random() < 0.08:
                        key, value, name = rnd.choice(SHOPS)
                        node(cx + 1, cy + 1, {key: value, "name": name,
                                              "opening_hours": "Mo-Fr 07:30-18:00; Sa 08:00-12:30",
                                              "phone": "+43 2732 %06d" % rnd.randint(0, 999999),
                                              "website": "https://www.example.at/" + value, "wheelchair": "limited",
                                              "addr:street": street, "addr:housenumber": str(number)})
            # A courtyard house as a multipolygon now and then.
            if (i * 3 + j) % 11 == 0:
                outer = way(ring(x0 + 80, y0 + 80, 40, 40, 0.05), {})
                inner = way(ring(x0 + 80, y0 + 80, 14, 14, 0.05), {})
                relation([("way", outer, "outer"), ("way", inner, "inner")],
                         {"type": "multipolygon", "building": "apartments", "addr:street": street,
                          "addr:housenumber": str(number)})

    # The town and its quarters.
    node(size / 2, size / 2, {"place": "town", "name": "Krems an der Donau", "name:ru": "Кремс-на-Дунае",
                              "population": "24821", "wikidata": "Q12345", "is_in": "Niederösterreich, Österreich"})
    for n, (qx, qy) in enumerate(((0.25, 0.25), (0.75, 0.3), (0.3, 0.75), (0.7, 0.7))):
        node(size * qx, size * qy, {"place": "suburb", "name": ["Stein", "Mautern", "Rehberg", "Egelsee"][n]})

    # Land use around the town and forests with clearings.
    for n in range(max(1, lines // 3)):
        cx, cy = rnd.uniform(0, size), rnd.uniform(0, size)
        way(ring(cx, cy, 300, 220, rnd.uniform(0, 1)), {"landuse": rnd.choice(["residential", "farmland", "meadow"])})
        outer = way(ring(cx + 60, cy - 90, 420, 300, 0.2), {})
        inner = way(ring(cx + 60, cy - 90, 90, 60, 0.2), {})
        relation([("way", outer, "outer"), ("way", inner, "inner")],
                 {"type": "multipolygon", "landuse": "forest", "leaf_type": "broadleaved",
                  "name": "Gföhler Wald %d" % n})
        way(ring(cx - 80, cy + 70, 60, 40, 0.4), {"natural": "water", "water": "pond"})
        way(ring(cx + 120, cy + 40, 90, 70, 0.1), {"leisure": "park", "name": "Stadtpark %d" % n})

    # Turn restrictions where major streets cross.
    for line in range(2, lines - 1, 5):
        relation([("way", way_at[0, line, line - 1], "from"), ("node", cross_ids[line, line], "via"),
                  ("way", way_at[1, line, line], "to")],
                 {"type": "restriction", "restriction": rnd.choice(["no_left_turn", "only_straight_on"])})

    # Routes over the major streets, their masters, the town's boundary.
    routes = []
    for n, (direction, line) in enumerate(sorted(k for k in road_ways if k[1] % 5 == 2)):
        members = [("node", s, "platform") for s in bus_stops[n::7][:12]]
        members += [("way", w, "") for w in road_ways[direction, line]]
        routes.append(relation(members, {"type": "route", "route": "bus", "ref": str(n + 1),
                                         "name": "Bus %d: Bahnhof Krems => Universitätsklinikum Nord via %s"
                                                 % (n + 1, street_name(direction * lines + line)),
                                         "from": "Bahnhof Krems", "to": "Universitätsklinikum Nord",
                                         "operator": "Österreichische Postbus AG", "network": "VOR",
                                         "public_transport:version": "2"}))
    relation([("relation", r, "") for r in routes], {"type": "route_master", "route_master": "bus",
                                                      "name": "Stadtbus Krems", "network": "VOR"})
    for n in range(3):
        relation([("way", w, "") for line in range(n, lines, 3) for w in road_ways[n % 2, line][:2]],
                 {"type": "route", "route": "bicycle" if n else "hiking", "network": "rcn" if n else "lwn",
                  "name": "Donauradweg Etappe %d: Melk – Krems – Tulln an der Donau" % (n + 1),
                  "ref": "R%d" % (n + 1)})
    edge = [way([node(x, y) for x, y in ((0, 0), (size, 0))], {"boundary": "administrative", "admin_level": "8"}),
            way([node(x, y) for x, y in ((size, 0), (size, size), (0, size), (0, 0))],
                {"boundary": "administrative", "admin_level": "8"})]
    names = {"name:" + lang: "Кремс-на-Дунае" if lang in ("ru", "uk", "be", "bg", "sr")
             else "Krems an der Donau (%s)" % lang for lang in LANGS}
    names.update({"type": "boundary", "boundary": "administrative", "admin_level": "8", "name": "Krems an der Donau",
                  "wikidata": "Q12345", "wikipedia": "de:Krems an der Donau", "population": "24821"})
    relation([("way", w, "outer") for w in edge] + [("node", cross_ids[lines // 2, lines // 2], "admin_centre")], names)

    later.seek(0)
    shutil.copyfileobj(later, out, 1 << 20)
    later.close()
    out.write("".join(relations))
    out.write("</osm>\n")
    out.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
