#!/bin/sh
# RUN_SECONDS: scripts/run-navigator ends the navigator after that many
# seconds, and ends at once, with the navigator's status, when the navigator
# ends before. Runs on a build tree whose navigator is a stand-in (on a
# display that is only a name: no window manager).
set -u
src=$1
. "$(dirname "$0")/standin_build.sh"
printf '#!/bin/sh\nexit 0\n' >"$build/tools/probe/kestrova-probe"
chmod +x "$build/tools/probe/kestrova-probe"

# One run with the stand-in navigator given as a script body: the status
# run-navigator must end with and what the navigator must have written.
# A run-navigator that waits out RUN_SECONDS is ended by the bound (status
# 124 of timeout).
check() {
    what=$1 seconds=$2 navigator=$3 expected_status=$4 expected_note=$5
    printf '#!/bin/sh\n%s\n' "$navigator" >"$build/apps/maemo_map/kestrova-navigator"
    chmod +x "$build/apps/maemo_map/kestrova-navigator"
    run=$tmp/run
    rm -rf "$run"
    timeout 120 env DISPLAY=:stand-in XR_TABLET_WM=0 RUN_SECONDS="$seconds" RUN_DIR="$run" \
        "$src/scripts/run-navigator" "$build" >"$tmp/log" 2>&1
    status=$?
    note=$(cat "$run/note" 2>/dev/null)
    if [ $status -ne "$expected_status" ] || [ "$note" != "$expected_note" ]; then
        echo "FAIL: $what: status $status (expected $expected_status), the navigator wrote \"$note\" (expected \"$expected_note\")"
        cat "$tmp/log"
        failures=$((failures + 1))
    fi
}

# Ends by itself long before RUN_SECONDS: the run ends with it.
check "the navigator ends first" 3600 'echo ended >"$KESTROVA_ROOT/../note"; exit 3' 3 ended
# Runs until it is told to end: RUN_SECONDS ends it with SIGTERM, and its
# own status (0 after a clean end) is the run's.
check "RUN_SECONDS ends the navigator" 1 \
    'trap '\''echo terminated >"$KESTROVA_ROOT/../note"; kill $s; exit 0'\'' TERM; sleep 3600 & s=$!; wait $s' 0 \
    terminated

if [ $failures -ne 0 ]; then
    exit 1
fi
echo "run-navigator's RUN_SECONDS: ok"
