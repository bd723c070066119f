#!/bin/sh
# tavrix-update --all and --station on many simulated units, in real time:
# which unit ended how, that one unit's fault leaves the others alone, that
# a finished unit is not taken twice, and how a stop ends a station.
# Usage: station_scenarios.sh TAVRIX_UPDATE LIBTAVRIX_SIM
updater=$1
simlib=$2
failed=0
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
out=$work/out
err=$work/err

fail() { echo "FAIL: $1"; cat "$out" "$err"; failed=1; }

# json_check PYTHON-EXPRESSION: true when the expression holds over
# `changes` (the JSON Lines of $out, parsed) and `last` (the final change
# of each port).
json_check() {
    /usr/bin/python3 - "$out" "$1" <<'PY'
import json, sys
changes = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
last = {c["port"]: c for c in changes if "state" in c}
sys.exit(0 if eval("(" + sys.argv[2] + ")") else 1)
PY
}

# wait_for TEXT: until $out holds TEXT; a busy machine gets two minutes.
wait_for() {
    tries=0
    until grep -qF -- "$1" "$out"; do
        tries=$((tries + 1))
        [ "$tries" -le 1200 ] || return 1
        sleep 0.1
    done
}

# --all, four units: 1-2 fails its CRC and 1-3 is unplugged at page 30;
# the other two are updated all the same.
"$updater" --all --json --simulate=station </dev/null >"$out" 2>"$err"
status=$?
[ "$status" = 1 ] || fail "--all on the station scenario ended $status, not 1"
json_check '[last[p]["state"] for p in ("1-1", "1-2", "1-3", "1-4")] == ["done", "failed", "failed", "done"]
    and "CRC Mismatch on Page" in last["1-2"]["reason"]
    and "Error Writing Page" in last["1-3"]["reason"]
    and all(last[p]["result"] == "updated" and last[p]["from"] == "1.0" and last[p]["to"] == "1.2" for p in ("1-1", "1-4"))
    and changes[-1]["summary"] == {"units": 4, "updated": 2, "not_updated": 2}
    and max(c["page"] or 0 for c in changes if c.get("port") == "1-3") == 30' ||
    fail "--all --json does not say which unit ended how"
echo "ok: --all --json on four units, two faulty"

# The plain summary says the same, one line per unit.
"$updater" --all --simulate=station </dev/null >"$out" 2>"$err"
grep -q '^summary: 2 of 4 units updated$' "$out" &&
    grep -q '^  1-2 .*not updated: CRC Mismatch on Page' "$out" &&
    grep -q '^  1-4 .*1.0 -> 1.2    updated$' "$out" || fail "the plain summary"
echo "ok: plain summary"

# Only the ports given; every one updated is exit status 0.
"$updater" --all --simulate=station --path 1-1 --path 1-4 </dev/null >"$out" 2>"$err" ||
    fail "--all on two good ports ended $?"
grep -q '^summary: 2 of 2 units updated$' "$out" || fail "--path restricts --all"
"$updater" --all --simulate=no-device </dev/null >"$out" 2>"$err"
[ $? = 2 ] || fail "--all with no unit is not exit status 2"
echo "ok: --all with --path, and with no unit"

# A unit's process that dies takes no other unit with it.
: >"$out"  # so that wait_for sees this run's lines only
"$updater" --all --json --simulate=fleet --path 1-1 --path 1-2 </dev/null >"$out" 2>"$err" &
station=$!
wait_for '"port":"1-1","serial":"2012","state":"writing"' || fail "1-1 never wrote"
pkill -KILL -P "$station" -f -- "--station-unit --path 1-1\$"
wait "$station"
status=$?
[ "$status" = 1 ] || fail "a killed unit's --all ended $status, not 1"
json_check 'last["1-1"]["state"] == "failed" and "SIGKILL" in last["1-1"]["reason"]
    and last["1-2"]["state"] == "done"' || fail "a killed unit disturbed another"
echo "ok: a unit killed mid-write leaves the other updated"

# A watching station: the ports it serves wait first; each unit is updated
# once, though it stays on its port after its restart; the first SIGTERM
# lets a unit being written finish, and the station then ends with 0.
: >"$out"  # so that wait_for sees this run's lines only
"$updater" --station --json --simulate=fleet --path 1-1 --path 1-2 </dev/null >"$out" 2>"$err" &
station=$!
wait_for '"port":"1-1","serial":"2012","state":"done"' &&
    wait_for '"port":"1-2","serial":"2012","state":"done"' || fail "the station did not update both"
# Several scans go by: a unit taken twice would start again meanwhile.
sleep 2
kill -TERM "$station"
wait "$station"
status=$?
[ "$status" = 0 ] || fail "a stopped station ended $status, not 0"
json_check '[c["state"] for c in changes[:2]] == ["waiting", "waiting"]
    and sorted(c["port"] for c in changes if c.get("state") == "switching") == ["1-1", "1-2"]
    and changes[-1]["summary"] == {"units": 2, "updated": 2, "not_updated": 0}' ||
    fail "the station took a unit twice, or did not show its ports waiting"
echo "ok: --station updates each unit once"

: >"$out"  # so that wait_for sees this run's lines only
"$updater" --station --json --simulate=fleet --path 1-3 </dev/null >"$out" 2>"$err" &
station=$!
wait_for '"state":"writing"' || fail "1-3 never wrote"
kill -TERM "$station"
wait "$station"
status=$?
[ "$status" = 0 ] || fail "a station stopped while writing ended $status, not 0"
json_check 'last["1-3"]["state"] == "done"' || fail "the unit being written was not finished"
grep -q "stopping: no new units" "$err" || fail "the stop was not announced"
echo "ok: a stop lets the unit being written finish"

# A port named twice is one unit, updated once.
"$updater" --all --json --simulate=fleet --path 1-1 --path 1-1 </dev/null >"$out" 2>"$err" ||
    fail "--all with --path 1-1 twice ended $?"
json_check 'changes[-1]["summary"] == {"units": 1, "updated": 1, "not_updated": 0}
    and [c["state"] for c in changes if c.get("state") == "switching"] == ["switching"]' ||
    fail "--path 1-1 twice: not one unit"
echo "ok: a port named twice is served once"

# With JSON Lines, a station that can take no unit still ends with one
# object: the error and the exit status.
echo "not a hex file" >"$work/bad.hex"
for command in "--all --json --simulate=no-device" \
        "--all --json --simulate=fleet --image $work/bad.hex" \
        "--station --json --simulate=fleet --image $work/bad.hex"; do
    # shellcheck disable=SC2086
    "$updater" $command </dev/null >"$out" 2>"$err"
    status=$?
    [ "$status" != 0 ] || fail "$command ended 0"
    json_check "len(changes) == 1 and changes[0]['exit_status'] == $status
        and changes[0]['error'] in open('$err').read()" || fail "$command: no one object with the error"
done
echo "ok: with JSON Lines, no unit to take ends with the error and the exit status"

# A library without port paths, its bus shared by the station and its
# units: two units on a bench, each taken off once it is back with its new
# firmware. The next unit is taken only once the one before has left, so
# no two are ever written at once; --all takes both, --station as well.
record=$work/bus-record
bench_check() {
    json_check '[c["state"] for c in changes if "state" in c and c["state"] in ("switching", "done", "left")][:4]
        == ["switching", "done", "left", "switching"]
        and [c["state"] for c in changes if c.get("state") == "done"] == ["done", "done"]
        and all(c["next_step"] == "take the unit off" for c in changes if c.get("state") == "done")' ||
        fail "$1: not two units one after the other"
    grep -qx 'most units written at once: 1' "$record" || fail "$1: units written at once"
    [ "$(grep -c 'writes begun 1, resets 1, signature valid' "$record")" = 2 ] ||
        fail "$1: not each unit written once"
}
TAVRIX_SIM_SHARED_BUS=bench-all-$$ TAVRIX_SIM_SCENARIO=bench TAVRIX_SIM_BUS_RECORD=$record \
    "$updater" --all --json --device-library "$simlib" </dev/null >"$out" 2>"$err" ||
    fail "--all over a library without port paths ended $?"
bench_check "--all without port paths"
json_check 'changes[-1]["summary"] == {"units": 2, "updated": 2, "not_updated": 0}' ||
    fail "--all without port paths: the summary"
grep -q "one unit is taken at a time" "$err" || fail "--all without port paths does not say it takes one unit at a time"
echo "ok: --all without port paths, one unit after the other"
: >"$out"
TAVRIX_SIM_SHARED_BUS=bench-station-$$ TAVRIX_SIM_SCENARIO=bench TAVRIX_SIM_BUS_RECORD=$record \
    "$updater" --station --json --device-library "$simlib" </dev/null >"$out" 2>"$err" &
station=$!
tries=0
until [ "$(grep -c '"state":"left"' "$out")" -ge 2 ]; do
    tries=$((tries + 1))
    [ "$tries" -le 1800 ] || break
    sleep 0.1
done
kill -TERM "$station"
wait "$station"
status=$?
[ "$status" = 0 ] || fail "--station without port paths ended $status, not 0"
bench_check "--station without port paths"
echo "ok: --station without port paths, one unit after the other"

# Closed standard descriptors: the station's own output never reads as a
# stop, so both good units are updated (exit status 0).
for closed in '<&- >&- 2>"$err"' '>&- 2>&-' '<&- >&- 2>&-'; do
    : >"$err"
    eval '"$updater" --all --simulate=station --path 1-1 --path 1-4' "$closed"
    status=$?
    [ "$status" = 0 ] || fail "--all with $closed ended $status, not 0"
    ! grep -q "stop" "$err" || fail "--all with $closed took its own output for stops"
done
eval 'exec "$updater" --station --json --simulate=fleet --path 1-1 2>"$err" <&- >&-' &
station=$!
# Its unit is seen from outside: started, then gone.
tries=0
until pgrep -P "$station" >/dev/null; do
    tries=$((tries + 1)); [ $tries -le 1200 ] || break; sleep 0.1
done
tries=0
while pgrep -P "$station" >/dev/null; do
    tries=$((tries + 1)); [ $tries -le 1200 ] || break; sleep 0.1
done
kill -TERM "$station"
wait "$station"
status=$?
[ "$status" = 0 ] || fail "--station with <&- >&- ended $status, not 0"
echo "ok: closed standard descriptors"

# The reason is the fault that ended the run: not a question answered Yes.
/usr/bin/python3 - "$(dirname "$0")/../../image/firmware/tavrix-app.hex" "$work/noversion.hex" <<'PY'
import sys
lines = open(sys.argv[1]).read().split("\n")
for i, line in enumerate(lines):
    if line.startswith(":10F9EE00"):
        data = bytes.fromhex(line[1:-2])
        data = data[:-2] + b"\xff\xff"
        lines[i] = ":" + data.hex().upper() + "%02X" % (-sum(data) & 0xFF)
open(sys.argv[2], "w").write("\n".join(lines))
PY
"$updater" --all --json -y --image "$work/noversion.hex" --simulate=station </dev/null >"$out" 2>"$err"
status=$?
[ "$status" = 1 ] || fail "--all with a versionless image ended $status, not 1"
json_check 'last["1-2"]["reason"].startswith("CRC Mismatch on Page (page 1 of 67): ")
    and last["1-3"]["reason"].startswith("Error Writing Page (page 30 of 67): ")
    and last["1-2"]["next_step"] == "replug the unit"
    and last["1-1"]["state"] == "done" and last["1-4"]["state"] == "done"' ||
    fail "the reasons are not the faults that ended the runs"
"$updater" --all --json --simulate=newer-firmware </dev/null >"$out" 2>"$err"
json_check 'last[None]["reason"].startswith("the device runs 2.0; the image carries 1.2: writing it replaces newer firmware with older (answered No; --yes answers Yes): ")' ||
    fail "a downgrade answered No is not the reason"
"$updater" --all --json --simulate=fleet --path 1-1 --image "$(dirname "$0")/../data/image-0x83-v3.4.hex" \
    </dev/null >"$out" 2>"$err"
json_check 'last["1-1"]["reason"].startswith("The device code in the hex file does not match the selected device!: nothing written")' ||
    fail "a refused image is not the reason"
echo "ok: each reason is the fault that ended its run"

# The image is read once: replaced after the station started, the unit
# still gets the bytes the station checked.
cp "$(dirname "$0")/../../image/firmware/tavrix-app.hex" "$work/swapped.hex"
: >"$out"  # so that wait_for sees this run's lines only
"$updater" --all --json --simulate=fleet --path 1-1 --image "$work/swapped.hex" </dev/null >"$out" 2>"$err" &
station=$!
wait_for '"state":"switching"' || fail "the unit never started"
echo "not an image" >"$work/swapped.hex"
wait "$station"
status=$?
[ "$status" = 0 ] || fail "an image replaced meanwhile: ended $status, not 0"
json_check 'last["1-1"]["state"] == "done" and last["1-1"]["to"] == "1.2"' ||
    fail "an image replaced meanwhile was not written as checked"
echo "ok: the image is read once"

# Two SIGTERMs right after the first unit verifies: the second is passed on,
# and each unit, in its writing or past it, is updated all the same: the
# moment its signature was verified, whatever its process does next.
: >"$out"  # so that wait_for sees this run's lines only
"$updater" --all --json --simulate=fleet </dev/null >"$out" 2>"$err" &
station=$!
wait_for '"state":"verifying"' || fail "no unit verified"
kill -TERM "$station"
sleep 0.3
kill -TERM "$station"
wait "$station"
status=$?
[ "$status" = 0 ] || fail "stopped at verifying: ended $status, not 0"
json_check 'changes[-1]["summary"] == {"units": 8, "updated": 8, "not_updated": 0}' ||
    fail "stopped at verifying: not 8 of 8 updated"
echo "ok: a stop at verifying leaves 8 of 8 updated"

# Three stops in the writing cut the units short: each says so, and the
# station ends 128+15. (SIGTERM: a background job here ignores SIGINT.)
: >"$out"  # so that wait_for sees this run's lines only
"$updater" --station --json --simulate=fleet --path 1-1 --path 1-2 </dev/null >"$out" 2>"$err" &
station=$!
wait_for '"state":"writing","page":5,' || fail "no unit wrote"
for n in 1 2 3; do kill -TERM "$station"; sleep 0.2; done
wait "$station"
status=$?
[ "$status" = 143 ] || fail "three SIGTERMs in the writing ended $status, not 143"
json_check 'all(last[p]["state"] == "failed" and last[p]["reason"].startswith("stopped by SIGTERM at page ") for p in ("1-1", "1-2"))
    and changes[-1]["summary"]["updated"] == 0' || fail "the units cut short do not say so"
echo "ok: units cut short by a stop end the station 143"

# A unit this user may not open is a row, with the advice once; exit 4.
"$updater" --all --json --simulate=no-permission </dev/null >"$out" 2>"$err"
status=$?
[ "$status" = 4 ] || fail "--all with a unit that may not be opened ended $status, not 4"
json_check 'last["1-2"]["state"] == "failed" and last["1-2"]["reason"] == "no permission"
    and last["1-1"]["state"] == "done" and last["1-3"]["state"] == "done"' ||
    fail "the unit that may not be opened is not a row"
[ "$(grep -c '70-tavrix.rules' "$err")" = 1 ] || fail "the udev advice is not said once"
echo "ok: no permission is a row, the advice said once, exit 4"

# A unit that cannot be started is a row, and the summary still comes.
# The descriptor limit leaves three free numbers, whatever this script
# inherited: the station's stop pipe takes two, the unit's pipe cannot be made.
# The record is off: its file would take descriptors of its own.
/usr/bin/python3 -c 'import os, resource, sys
held = list(map(int, os.listdir("/proc/self/fd")))
held = [fd for fd in held if os.path.exists("/proc/self/fd/%d" % fd)]
limit = next(n for n in range(3, 4096) if n - sum(fd < n for fd in held) == 3)
resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
os.execv(sys.argv[1], sys.argv[1:])' "$updater" --all --no-record --simulate=fleet --path 1-1 </dev/null >"$out" 2>"$err"
status=$?
[ "$status" = 1 ] || fail "a unit that cannot start ended $status, not 1"
grep -q '^summary: 0 of 1 unit updated$' "$out" || fail "no summary after a unit could not start"
echo "ok: a unit that cannot start is a row"

# An inherited SIGCHLD=SIG_IGN does not hide how a unit's process ended.
: >"$out"  # so that wait_for sees this run's lines only
/usr/bin/python3 -c 'import os, signal, sys
signal.signal(signal.SIGCHLD, signal.SIG_IGN)
os.execv(sys.argv[1], sys.argv[1:])' "$updater" --all --json --simulate=fleet --path 1-1 --path 1-2 \
    </dev/null >"$out" 2>"$err" &
station=$!
wait_for '"port":"1-1","serial":"2012","state":"writing"' || fail "1-1 never wrote"
kill -KILL "$(pgrep -P "$station" -f -- "--path 1-1\$")"
wait "$station"
json_check '"SIGKILL" in last["1-1"]["reason"]' || fail "with SIGCHLD ignored, the unit's end is lost"
echo "ok: SIGCHLD ignored at start"

# A unit's process only runs under a station.
"$updater" --station-unit --simulate=fleet --path 1-1 </dev/null >"$out" 2>"$err"
status=$?
[ "$status" = 64 ] && [ ! -s "$out" ] || fail "--station-unit by hand ended $status"
echo "ok: --station-unit refuses to run by hand"

exit $failed
