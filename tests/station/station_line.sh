#!/bin/sh
# The simulated line (--simulate=line) under a watching station, in real
# time with the operator's pauses shortened: units come one by one, each
# updated one is taken off, the unit that fails its CRC shows REPLUG and is
# then updated, the one pulled out mid-write says where it left the bus;
# and the rows the page streams at each unit's end are the station's JSON
# Lines of the same run, stopped by SIGINT.
# Usage: station_line.sh TAVRIX_UPDATE
updater=$1
failed=0
work=$(mktemp -d) || exit 1
out=$work/out
err=$work/err
events=$work/events
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $1"; cat "$out" "$err"; failed=1; }

# until_true COMMAND...: until it succeeds; a busy machine gets four minutes.
until_true() {
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ "$tries" -le 2400 ] || return 1
        sleep 0.1
    done
}

# The line's story is told once the replugged unit and two more were
# updated at 1-2 and 1-3 after their faults.
story_told() {
    /usr/bin/python3 - "$out" <<'PY'
import json, sys
ends = {}
for line in open(sys.argv[1], encoding="utf-8"):
    try:
        c = json.loads(line)
    except ValueError:
        continue
    if c.get("result"):
        ends.setdefault(c["port"], []).append(c["result"])
ok = all(ends.get(p, [])[:2] == ["not updated", "updated"] for p in ("1-2", "1-3"))
sys.exit(0 if ok and all(len(ends.get(p, [])) >= 2 for p in ("1-1", "1-4")) else 1)
PY
}

# A shell starts a job in the background with SIGINT ignored, which the
# station would respect: the Ctrl-C an operator presses is given back first.
TAVRIX_SIM_LINE_SCALE=0.3 /usr/bin/python3 -c '
import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])' "$updater" --station --json --simulate=line --http 0 \
    >"$out" 2>"$err" </dev/null &
station=$!
pids="$station"
until_true grep -q "the station's page: " "$err" || fail "the page did not start"
address=$(sed -n "s|.*the station's page: http://\([^/]*\)/.*|\1|p" "$err" | head -n 1)
# The browser's view: every row as the page gets it, from before the first unit.
curl -sN "http://$address/api/events" >"$events" 2>/dev/null &
pids="$pids $!"
until_true story_told || fail "the line's story was not told"
kill -INT "$station"
wait "$station"
status=$?
[ "$status" = 1 ] || fail "the stopped line ended $status, not 1 (two units not updated)"

/usr/bin/python3 - "$out" "$events" <<'PY' || fail "the line's units did not end as its story says"
import json, sys
lines = [l.rstrip("\n") for l in open(sys.argv[1], encoding="utf-8")]
changes = [json.loads(l) for l in lines]
def problem(text):
    print(text)
    sys.exit(1)
by_port = {}
for c in changes:
    if "state" in c:
        by_port.setdefault(c["port"], []).append(c)
def ends(port):
    return [c for c in by_port[port] if c["result"]]
# Units arrive one by one: each port's first take after the one before.
firsts = [next(c["time"] for c in by_port[p] if c["state"] == "switching")
          for p in ("1-1", "1-2", "1-3", "1-4")]
if firsts != sorted(firsts):
    problem("units did not arrive one by one: %s" % firsts)
crc = ends("1-2")[0]
if not (crc["reason"].startswith("CRC Mismatch on Page (page 1 of 67)")
        and crc["next_step"] == "replug the unit"):
    problem("the CRC unit: %s" % crc)
after = by_port["1-2"][by_port["1-2"].index(crc) + 1:]
if [c["state"] for c in after][:2] != ["left", "switching"] or ends("1-2")[1]["result"] != "updated":
    problem("the CRC unit was not replugged and then updated: %s" % after[:3])
pulled = ends("1-3")[0]
if (pulled["reason"] != "the unit left the bus at page 30 of 67: Error Writing Page"
        or pulled["next_step"] is not None):
    problem("the unit pulled out mid-write: %s" % pulled)
# Each updated unit is taken off, and its port then takes the next.
for port, rows in by_port.items():
    for index, c in enumerate(rows):
        if c["result"] == "updated":
            if c["next_step"] != "take the unit off":
                problem("an updated unit without its next step: %s" % c)
            if index + 1 < len(rows) and rows[index + 1]["state"] != "left":
                problem("an updated unit not taken off: %s" % rows[index + 1])
if "summary" not in changes[-1]:
    problem("no summary at the end")
# The page and the record agree: every end the page streamed is the
# station's JSON Lines object, byte for byte, in the same order.
streamed = [l[len("data: "):] for l in open(sys.argv[2], encoding="utf-8")
            if l.startswith("data: ")]
streamed_ends = [s.rstrip("\n") for s in streamed if '"result":"' in s]
recorded_ends = [l for l in lines if '"result":"' in l and '"state"' in l]
if streamed_ends != recorded_ends:
    problem("the page's ends differ from JSON Lines:\n%s\n%s" % (streamed_ends, recorded_ends))
PY
[ "$failed" = 0 ] && echo "ok: the simulated line, its page and its JSON Lines"
exit $failed
