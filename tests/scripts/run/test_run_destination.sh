#!/bin/sh
# The destination `make run` hands the navigator: scripts/run-navigator runs
# on a build tree whose navigator is a stand-in that writes down the
# KESTROVA_DRIVE_DESTINATION it was started with and ends (on a display
# that is only a name: no window manager). Unset, the demo
# map gets its default place and another map the track's turning point;
# set, the value is kept; set but empty, the drive has no destination.
set -u
src=$1
# A build tree of stand-ins, with a navigator that writes down what it was
# given and a probe that writes another map's track.
. "$(dirname "$0")/standin_build.sh"
cat >"$build/apps/maemo_map/kestrova-navigator" <<'EOF'
#!/bin/sh
if [ -n "${KESTROVA_DRIVE_DESTINATION+set}" ]; then
    printf 'set:%s\n' "$KESTROVA_DRIVE_DESTINATION" >"$KESTROVA_ROOT/../destination"
else
    echo unset >"$KESTROVA_ROOT/../destination"
fi
EOF
# "kestrova-probe track MAP OUT": out and back, turning at 48.2,11.6.
cat >"$build/tools/probe/kestrova-probe" <<'EOF'
#!/bin/sh
printf '0,48.1,11.5\n1,48.2,11.6\n2,48.1,11.5\n' >"$3"
EOF
chmod +x "$build/apps/maemo_map/kestrova-navigator" "$build/tools/probe/kestrova-probe"
map=$tmp/othermap
mkdir -p "$map"
: >"$map/mapdata.ini"
: >"$map/graph.bin"
: >"$map/roads.qt"

# One run: the map (empty for the demo map), the destination ("-" for
# unset) and what the navigator must have been given.
check() {
    what=$1 map_arg=$2 destination=$3 expected=$4
    run=$tmp/run
    rm -rf "$run"
    if [ "$destination" = "-" ]; then
        env -u KESTROVA_DRIVE_DESTINATION DISPLAY=:stand-in XR_TABLET_WM=0 MAP="$map_arg" RUN_DIR="$run" \
            "$src/scripts/run-navigator" "$build" >"$tmp/log" 2>&1
    else
        env DISPLAY=:stand-in XR_TABLET_WM=0 MAP="$map_arg" RUN_DIR="$run" KESTROVA_DRIVE_DESTINATION="$destination" \
            "$src/scripts/run-navigator" "$build" >"$tmp/log" 2>&1
    fi
    status=$?
    got=$(cat "$run/destination" 2>/dev/null)
    if [ $status -ne 0 ] || [ "$got" != "$expected" ]; then
        echo "FAIL: $what: the navigator was given \"$got\" (expected \"$expected\"), status $status"
        cat "$tmp/log"
        failures=$((failures + 1))
    fi
}

check "demo map, unset" "" - "set:30.995,-24.005"
check "demo map, a place" "" "31.0,-24.0" "set:31.0,-24.0"
check "demo map, empty" "" "" "set:"
check "another map, unset" "$map" - "set:48.2,11.6"
check "another map, a place" "$map" "48.15,11.55" "set:48.15,11.55"
check "another map, empty" "$map" "" "set:"

if [ $failures -ne 0 ]; then
    exit 1
fi
echo "run-navigator's destination: ok"
