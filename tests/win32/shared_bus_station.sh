#!/bin/bash
# The station of tavrix-update.exe under Wine over the simulated
# hostlink.dll beside it, on one shared bus (TAVRIX_SIM_SHARED_BUS): the
# station, first to call, hosts the bus through a named pipe and its unit
# processes join it. On the "bench" scenario (two units without port paths)
# it takes one unit at a time; the host's record (TAVRIX_SIM_BUS_RECORD)
# shows it, and the station, with its serving threads, ends.
#   --all: ends by itself, the first unit updated, never two written at once;
#   --station: the record shows the first unit updated and then taken away,
#     which only the host's bus can show (the unit's process has ended by
#     then); another process lists the one unit left; Ctrl-C ends it.
# Usage: shared_bus_station.sh BIN_FOLDER
# Needs the Wine settings of scripts/windows/wine_env.sh (the ctest preset's).
set -u
program=$1/tavrix-update.exe
folder=$(mktemp -d) || exit 1
trap 'rm -rf "$folder"' EXIT
record=$folder/record.txt
failed=0
fail() {
    echo "FAIL: $*"; echo "--- stdout:"; cat "$folder/out"; echo "--- stderr:"; cat "$folder/err"
    echo "--- record:"; cat "$record"; failed=1
}

export TAVRIX_SIM_SCENARIO=bench
TAVRIX_SIM_BUS_RECORD=$(winepath -w "$record" 2>/dev/null)
export TAVRIX_SIM_BUS_RECORD
updated="^device 0: writes begun 1, resets 1, signature valid, "

export TAVRIX_SIM_SHARED_BUS="wine-all-$$"
# The bound only ends a station that would hang at its end.
timeout 300 wine "$program" --all -q </dev/null >"$folder/out" 2>"$folder/err"
status=$?
if [ "$status" = 124 ]; then
    fail "--all on the shared bench did not end"
elif [ "$status" != 0 ]; then
    fail "--all on the shared bench ended $status, not 0"
elif ! grep -qx "most units written at once: 1" "$record"; then
    fail "--all: the record does not show one unit written at a time"
elif ! grep -q "$updated" "$record"; then
    fail "--all: the record does not show the first unit updated"
else
    echo "ok: --all on the shared bench: the first unit updated, one at a time, the station ended"
fi

rm -f "$record"
export TAVRIX_SIM_SHARED_BUS="wine-station-$$"
wine "$program" --station -q </dev/null >"$folder/out" 2>"$folder/err" &
station=$!
# Bounds that only end a broken run: 120 s for the unit's update and restart.
tries=0
until grep -q "${updated}gone" "$record" 2>/dev/null; do
    tries=$((tries + 1)); [ $tries -le 1200 ] || break; sleep 0.1
done
if ! grep -q "${updated}gone" "$record" 2>/dev/null; then
    fail "--station: the host's record never shows the first unit updated and taken away"
elif ! grep -qx "most units written at once: 1" "$record"; then
    fail "--station: the record does not show one unit written at a time"
else
    echo "ok: --station on the shared bench: the first unit updated and taken away"
fi
listed=$(wine "$program" --list </dev/null 2>/dev/null | grep -c '^[0-9]*: ')
[ "$listed" = 1 ] || fail "another process on the bus lists $listed units, not the one left"
kill -INT "$station"
tries=0
while kill -0 "$station" 2>/dev/null; do
    tries=$((tries + 1)); [ $tries -le 600 ] || break; sleep 0.1
done
if kill -0 "$station" 2>/dev/null; then
    kill -KILL "$station"
    fail "--station did not end after Ctrl-C"
fi
wait "$station"
status=$?
[ "$status" = 0 ] || fail "--station stopped by Ctrl-C ended $status, not 0"
[ "$failed" = 0 ] && echo "ok: another process shares the bus; --station ends on Ctrl-C"
exit $failed
