#!/bin/sh
# The record through the program itself: every console and station update
# is one row, said where it cannot be written, and an update killed while
# it wrote is marked interrupted at the next start, once.
# Usage: program_record.sh TAVRIX_UPDATE
set -u
updater=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/out "$work"/err; do [ -f "$f" ] && cat "$f"; done; exit 1; }
history() { XDG_STATE_HOME="$work/state" "$updater" --history --json; }
field() { /usr/bin/python3 -c "import json,sys; print(json.load(sys.stdin)$1)"; }

export XDG_STATE_HOME="$work/state"
"$updater" --console -y --simulate=bootloader </dev/null >"$work/out" 2>"$work/err" ||
    fail "a console update ended $?"
[ "$(history | field '["records"][0]["result"]')" = updated ] || fail "no row for the update"
[ "$(history | field '["records"][0]["front_end"]')" = console ] || fail "not the console's row"
echo "ok: a console update is one row"

"$updater" --console -y --simulate=crc-failure </dev/null >"$work/out" 2>"$work/err"
[ "$(history | field '["records"][0]["reason_code"]')" = crc-mismatch ] ||
    fail "a CRC failure's row has no crc-mismatch"
# One page number: the outcome line's and the row's.
page=$(tail -n 1 "$work/err" | sed -n 's/^not updated at page \([0-9]*\) of 67:.*/\1/p')
[ -n "$page" ] && [ "$(history | field '["records"][0]["end_page"]')" = "$page" ] ||
    fail "the row's page is not the outcome line's ($page)"
"$updater" --all --json --simulate=station --path 1-2 </dev/null >"$work/out" 2>"$work/err"
grep -q "(page $(history | field '["records"][0]["end_page"]') of 67)" "$work/out" ||
    fail "the station's row on record names another page than its line"
echo "ok: a failed update's row names its reason code and the page its outcome names"

XDG_STATE_HOME="$work/none" "$updater" --console -y --no-record --simulate=bootloader \
    </dev/null >"$work/out" 2>"$work/err" || fail "--no-record ended $?"
[ ! -e "$work/none" ] || fail "--no-record made a record"
"$updater" --console -y --record "$work/chosen/line.sqlite" --simulate=bootloader \
    </dev/null >"$work/out" 2>"$work/err" || fail "--record PATH ended $?"
"$updater" --history --record "$work/chosen/line.sqlite" | grep -q updated ||
    fail "--record PATH has no row"
echo "ok: --no-record writes none, --record PATH the file named"

# A file that is not SQLite: the update is done, said not on record, exit 5;
# a failed update keeps its own status.
mkdir -p "$work/bad" && head -c 4096 /dev/urandom >"$work/bad/x.sqlite"
"$updater" --console -y --record "$work/bad/x.sqlite" --simulate=bootloader \
    </dev/null >"$work/out" 2>"$work/err"
status=$?
[ $status = 5 ] || fail "updated but not on record ended $status, not 5"
tail -n 1 "$work/err" | grep -q '^updated the device.*; not on record: .*x.sqlite' ||
    fail "the outcome line does not say not on record"
"$updater" --console -y --record "$work/bad/x.sqlite" --simulate=crc-failure \
    </dev/null >"$work/out" 2>"$work/err"
[ $? = 1 ] || fail "a failed update not on record did not end 1"
"$updater" --all --json --record "$work/bad/x.sqlite" --simulate=fleet --path 1-1 --path 1-2 \
    </dev/null >"$work/out" 2>"$work/err"
status=$?
[ $status = 5 ] || fail "a station not on record ended $status, not 5"
tail -n 1 "$work/out" | grep -q '"not_on_record":2' || fail "the summary does not count them"
echo "ok: a record that cannot be written is said, and exit 5"

# The station: one row per unit, under the ids JSON Lines gave.
"$updater" --all --json --station-name bench-7 --simulate=fleet </dev/null >"$work/out" \
    2>"$work/err" || fail "the station ended $?"
/usr/bin/python3 - "$work/out" "$(history)" <<'PY' || fail "the station's rows do not match its lines"
import json, sys
ends = [json.loads(l) for l in open(sys.argv[1]) if '"state":"done"' in l]
rows = {r["id"]: r for r in json.loads(sys.argv[2])["records"] if r["station"] == "bench-7"}
assert len(ends) == 8 and len(rows) == 8, (len(ends), len(rows))
for end in ends:
    row = rows[end["record_id"]]
    assert row["station"] == "bench-7" == end["station"]
    assert row["port_path"] == end["port"] and row["result"] == "updated"
    assert row["image_sha256"] == end["image_sha256"] and len(row["image_sha256"]) == 64
    assert row["duration_ms"] == end["duration_ms"] > 0
PY
echo "ok: a station's units are one row each, under the ids of its lines"

# Killed while it writes: the row stays "writing" until the next start,
# which marks it interrupted and says so once.
"$updater" --console -y --simulate=hangs-at-page-30 </dev/null >"$work/out" 2>"$work/err" &
run=$!
for _ in $(seq 1 300); do
    [ "$(history | field '["records"][0]["result"]')" = writing ] && break
    sleep 0.1
done
[ "$(history | field '["records"][0]["result"]')" = writing ] || fail "no row while writing"
kill -KILL $run
wait $run 2>/dev/null
"$updater" --console -y --simulate=bootloader </dev/null >"$work/out" 2>"$work/err"
grep -q '1 update on record never ended .*now marked interrupted' "$work/err" ||
    fail "the interrupted update is not said"
[ "$(history | field '["records"][1]["result"]')" = interrupted ] || fail "the row is not interrupted"
"$updater" --console -y --simulate=bootloader </dev/null >"$work/out" 2>"$work/err"
! grep -q 'never ended' "$work/err" || fail "the interrupted update is said twice"
echo "ok: an update killed while writing is interrupted at the next start, said once"
