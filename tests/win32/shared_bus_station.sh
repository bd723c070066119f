#!/bin/bash
# The station of tavrix-update.exe under Wine over the simulated
# hostlink.dll beside it, on one shared bus (TAVRIX_SIM_SHARED_BUS): the
# station, first to call, hosts the bus and its unit processes join it. On
# the "bench" scenario (two units without port paths) it takes one unit at a
# time: the host's record (TAVRIX_SIM_BUS_RECORD) shows the first unit
# updated and never two written at once, and the station, with its serving
# threads, ends by itself.
# Usage: shared_bus_station.sh BIN_FOLDER
# Needs the Wine settings of scripts/windows/wine_env.sh (the ctest preset's).
set -u
program=$1/tavrix-update.exe
folder=$(mktemp -d) || exit 1
trap 'rm -rf "$folder"' EXIT
failed=0
fail() {
    echo "FAIL: $*"; echo "--- stdout:"; cat "$folder/out"; echo "--- stderr:"; cat "$folder/err"
    echo "--- record:"; cat "$folder/record.txt"; failed=1
}

export TAVRIX_SIM_SHARED_BUS="wine-station-$$" TAVRIX_SIM_SCENARIO=bench
TAVRIX_SIM_BUS_RECORD=$(winepath -w "$folder/record.txt" 2>/dev/null)
export TAVRIX_SIM_BUS_RECORD
# The bound only ends a station that would hang at its end.
timeout 300 wine "$program" --all -q </dev/null >"$folder/out" 2>"$folder/err"
status=$?
if [ "$status" = 124 ]; then
    fail "--all on the shared bench did not end"
elif [ "$status" != 0 ]; then
    fail "--all on the shared bench ended $status, not 0"
elif ! grep -qx "most units written at once: 1" "$folder/record.txt"; then
    fail "the record does not show one unit written at a time"
elif ! grep -q "^device 0: writes begun 1, resets 1, signature valid, " "$folder/record.txt"; then
    fail "the record does not show the first unit updated"
else
    echo "ok: --all on the shared bench under Wine: one unit at a time"
fi
exit $failed
