#!/bin/sh
# `make run MAP=FILE.osm` and `MAP=DIR` through the script they call: a small town of its
# own (a grid of streets in a residential area, none of them in the demo
# map) is compiled, installed on the run's card as the active map, and the
# navigator drives on it under a private Xvfb until its screenshots show the
# map, and is ended as RUN_SECONDS ends it. Then: the card holds the
# compiled map untouched, the track lies on that map's roads, the run ended
# with status 0.
set -u
build=$1
src=$2
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
check() {
    if ! eval "$2"; then
        echo "FAIL: $1"
        failures=$((failures + 1))
    fi
}

# Streets every 200 m, 5 x 5, around 48.1 N 11.5 E (far from the demo map).
python3 - "$tmp/smalltown.osm" <<'PY'
import sys
lat0, lon0, step_lat, step_lon = 48.1, 11.5, 0.0018, 0.0027
out = ['<?xml version="1.0" encoding="UTF-8"?>', '<osm version="0.6">']
ids = {}
for i in range(5):
    for j in range(5):
        ids[i, j] = 1 + i * 5 + j
        out.append('  <node id="%d" lat="%.7f" lon="%.7f"/>' % (ids[i, j], lat0 + i * step_lat, lon0 + j * step_lon))
corners = [(0, 0), (0, 4), (4, 4), (4, 0), (0, 0)]
out.append('  <way id="100">' + "".join('<nd ref="%d"/>' % ids[c] for c in corners) +
           '<tag k="landuse" v="residential"/></way>')
way = 200
for i in range(5):
    for name, refs in (("Row %d" % i, [ids[i, j] for j in range(5)]), ("Column %d" % i, [ids[j, i] for j in range(5)])):
        out.append('  <way id="%d">' % way + "".join('<nd ref="%d"/>' % r for r in refs) +
                   '<tag k="highway" v="residential"/><tag k="name" v="%s"/></way>' % name)
        way += 1
out.append('</osm>')
open(sys.argv[1], "w").write("\n".join(out) + "\n")
PY

run=$tmp/run
# One run of run-navigator with the given variables, driven until two
# screenshots were taken and the newest shows the map (RUN_SECONDS bounds a
# run that never gets there), then ended with SIGTERM as RUN_SECONDS ends
# it. Sets status and shown (that screenshot, empty when none showed the
# map).
drive_until_map_shown() {
    log=$1
    shift
    env -u DISPLAY RUN_SECONDS=240 RUN_DIR="$run" "$@" "$src/scripts/run-navigator" "$build" >"$log" 2>&1 &
    runner=$!
    shown=""
    while [ -z "$shown" ] && kill -0 $runner 2>/dev/null; do
        newest=$(ls "$run/screenshots"/*.png 2>/dev/null | tail -1)
        if [ "$(ls "$run/screenshots"/*.png 2>/dev/null | wc -l)" -ge 2 ] &&
            python3 "$here/shows_map.py" "$newest" 2>/dev/null; then
            shown=$newest
        else
            sleep 0.5
        fi
    done
    [ -s "$run/navigator.pid" ] && kill -TERM "$(cat "$run/navigator.pid")" 2>/dev/null
    status=0
    wait $runner || status=$?
}

# (the maps window that a first start opens would cover the drive)
drive_until_map_shown "$tmp/run.log" MAP="$tmp/smalltown.osm" KESTROVA_DRIVE_DESTINATION= \
    KESTROVA_SKIP_START_MAPS_WINDOW=1
check "the run ended with status 0 (was $status)" "[ $status -eq 0 ]"
compiled=$run/maps/smalltown
card=$run/root/media/mmc2/map
check "the OSM file was compiled" "[ -s '$compiled/graph.bin' ]"
for f in graph.bin roads.qt mapdata.ini addr.dat; do
    check "the card's active map holds the compiled $f" "cmp -s '$compiled/$f' '$card/mapdata/$f'"
done
check "start-up added the rest of the card" "[ -s '$card/kestrova/maemo.reg' ]"
check "no demo map was put in its place" "[ ! -e '$card/mapdata_Atlantis' ]"
# The run's root is an installation: the card carries the shipped version
# file, whose title the about window shows.
check "the card holds the shipped version file" "cmp -s '$run/root/usr/share/kestrova/version.txt' '$card/version.txt'"
# The track runs inside the town, out and back.
check "the drive track lies on the town's streets" "awk -F, '\$2 < 48.0995 || \$2 > 48.1077 || \$3 < 11.4995 || \$3 > 11.5113 { bad = 1 } END { exit bad || NR < 3 }' '$run/track.csv'"
check "the track comes back to its start" "[ \"\$(head -1 '$run/track.csv' | cut -d, -f2,3)\" = \"\$(tail -1 '$run/track.csv' | cut -d, -f2,3)\" ]"
shots=$(ls "$run/screenshots"/*.png 2>/dev/null | wc -l)
check "screenshots were taken ($shots)" "[ $shots -ge 2 ]"
# One shows a drawn map: the light land colour over much of it, and darker
# street lines on it.
check "a screenshot shows the map" "[ -n '$shown' ]"
check "the run's process file went with the navigator" "[ ! -e '$run/navigator.pid' ]"
# A second run reuses the compiled map.
before=$(stat -c %Y "$compiled/graph.bin")
env -u DISPLAY MAP="$tmp/smalltown.osm" RUN_SECONDS=1 RUN_DIR="$run" "$src/scripts/run-navigator" "$build" \
    >"$tmp/run2.log" 2>&1
check "the compiled map is reused" "[ $before -eq \$(stat -c %Y '$compiled/graph.bin') ] && ! grep -q compiling '$tmp/run2.log'"
# A compiled map folder is driven on as it is.
drive_until_map_shown "$tmp/run4.log" MAP="$compiled" KESTROVA_SKIP_START_MAPS_WINDOW=1
code=$status
check "a compiled map folder is driven on (status $code)" "[ $code -eq 0 ] && [ -n '$shown' ] && cmp -s '$compiled/graph.bin' '$card/mapdata/graph.bin' && ! grep -q compiling '$tmp/run4.log'"
# A folder that is no map is refused before anything is touched.
mkdir "$tmp/notamap"
env -u DISPLAY MAP="$tmp/notamap" RUN_DIR="$run" "$src/scripts/run-navigator" "$build" >"$tmp/run3.log" 2>&1
code=$?
check "a folder without a map is refused (status $code)" "[ $code -eq 2 ] && grep -q 'not a compiled map folder' '$tmp/run3.log'"
check "the refused run left the last one as it was" "[ -s '$card/mapdata/graph.bin' ] && [ -s '$run/track.csv' ]"
if [ $failures -ne 0 ]; then
    echo "--- run output"
    cat "$tmp/run.log"
    exit 1
fi
echo "make run MAP= on a compiled OSM file: ok"
