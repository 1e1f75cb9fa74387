# Sourced by the run tests: a temporary folder $tmp (removed at exit), a
# count of failures, and in $build a build tree for scripts/run-navigator
# whose launcher and helpers are stand-ins that end at once, with the
# shipped settings file empty. The test adds the navigator and the probe it
# needs.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
build=$tmp/build
mkdir -p "$build/apps/maemo_map" "$build/launcher" "$build/kestrova-gpsd-helper" "$build/serial-nmea-helper" \
    "$build/tools/probe" "$build/stage/usr/share/kestrova"
for p in launcher/launcher kestrova-gpsd-helper/kestrova-gpsd-helper serial-nmea-helper/serial-nmea-helper; do
    printf '#!/bin/sh\nexit 0\n' >"$build/$p"
    chmod +x "$build/$p"
done
: >"$build/stage/usr/share/kestrova/settings.txt"
