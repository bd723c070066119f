#!/bin/sh
# The station's page over real HTTP (curl) beside a station on simulated
# units: what it refuses, that it shows what JSON Lines record, and that
# browsers that stay, leave or never read neither slow nor fail a unit.
# Usage: station_page.sh TAVRIX_UPDATE
updater=$1
failed=0
work=$(mktemp -d) || exit 1
out=$work/out
err=$work/err
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $1"; failed=1; }

# until_true COMMAND...: until it succeeds; a busy machine gets two minutes.
until_true() {
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ "$tries" -le 1200 ] || return 1
        sleep 0.1
    done
}

ends_in_out() {
    [ "$(grep -c '"result":"' "$out" 2>/dev/null)" -ge "$1" ]
}

# The authority the station said its page is on, from its standard error.
page_address() {
    sed -n "s|.*the station's page: http://\([^/]*\)/.*|\1|p" "$1" | head -n 1
}

# Refused at the start, before any unit is touched: exit 64, nothing on
# standard output.
expect_refusal() {
    what=$1
    shift
    "$updater" "$@" >"$work/refused.out" 2>"$work/refused.err" </dev/null
    status=$?
    [ "$status" -eq 64 ] || fail "$what: exit $status, not 64"
    [ -s "$work/refused.out" ] && fail "$what: a unit was touched: $(cat "$work/refused.out")"
    grep -q "$2" "$work/refused.err" 2>/dev/null || true
}
expect_refusal "--http with --list" --list --simulate --http 8080
expect_refusal "a malformed address" --station --json --simulate=station --http example.com:80
grep -q "http takes \[ADDRESS:\]PORT" "$work/refused.err" || fail "malformed: $(cat "$work/refused.err")"
# 192.0.2.1 is kept for documentation: never this machine's.
expect_refusal "an address not ours" --station --json --simulate=station --http 192.0.2.1:8080
grep -q "cannot serve the page on 192.0.2.1:8080" "$work/refused.err" \
    || fail "not ours: $(cat "$work/refused.err")"

# The station, with a port alone: loopback only.
"$updater" --station --json --simulate=station --http 0 --record "$work/updates.sqlite" \
    >"$out" 2>"$err" </dev/null &
station=$!
pids="$pids $station"
until_true grep -q "the station's page: http://127.0.0.1:" "$err" || fail "no page address: $(cat "$err")"
address=$(page_address "$err")
url=http://$address

# Browsers beside it: twenty that read, one that leaves mid-run, one that
# never reads a byte (its receive buffer kept small).
for browser in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    curl -sN "$url/api/events" >"$work/browser$browser" 2>/dev/null &
    pids="$pids $!"
done
curl -sN --max-time 1 "$url/api/events" >/dev/null 2>&1 &
/usr/bin/python3 - "${address%:*}" "${address##*:}" <<'PY' &
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
s.connect((sys.argv[1], int(sys.argv[2])))
s.sendall(b"GET /api/events HTTP/1.1\r\nHost: localhost\r\n\r\n")
time.sleep(600)
PY
pids="$pids $!"

# Another station cannot take the same address.
expect_refusal "an address in use" --station --json --simulate=station --http "$address"
grep -q "cannot serve the page on $address" "$work/refused.err" \
    || fail "in use: $(cat "$work/refused.err")"

until_true ends_in_out 4 || fail "the four units did not end: $(cat "$out" "$err")"
/usr/bin/python3 - "$out" <<'PY' || fail "the units did not end as without a page: $(cat "$out")"
import json, sys
last = {}
for line in open(sys.argv[1], encoding="utf-8"):
    change = json.loads(line)
    last[change["port"]] = change
results = {port: change["result"] for port, change in last.items()}
sys.exit(0 if results == {"1-1": "updated", "1-2": "not updated", "1-3": "not updated",
                          "1-4": "updated"} else 1)
PY

# The header's counts for today come from the record (a fresh one): two
# units of this station updated, two not, once their rows have landed.
until_true sh -c "grep 'event: status' -A1 '$work/browser1' | tail -n 1 |
    grep -q '\"today\":{\"updated\":2,\"not_updated\":2}'" ||
    fail "the page's counts for today are not the record's: $(grep -A1 'event: status' "$work/browser1" | tail -n 1)"

# The page shows the last JSON Lines object of every port, the same objects.
curl -s "$url/api/units" >"$work/units" || fail "GET /api/units"
/usr/bin/python3 - "$out" "$work/units" <<'PY' || fail "/api/units differs from JSON Lines: $(cat "$work/units")"
import json, sys
last = {}
for line in open(sys.argv[1], encoding="utf-8"):
    change = json.loads(line)
    last[change["port"]] = change
units = json.load(open(sys.argv[2], encoding="utf-8"))
sys.exit(0 if units == [last[port] for port in ["1-1", "1-2", "1-3", "1-4"]] else 1)
PY
for browser in 1 20; do
    until_true grep -q '"port":"1-4".*"result":"updated"' "$work/browser$browser" \
        || fail "browser $browser did not see 1-4 updated"
done

# Read only, and only under its own names; safe headers on every answer.
code() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
for method in POST PUT DELETE PATCH OPTIONS; do
    [ "$(code -X "$method" "$url/api/units")" = 405 ] || fail "$method was not refused with 405"
done
[ "$(code -X POST -d 'x=1' "$url/")" = 405 ] || fail "a POST with a body was not refused"
for host in evil.example evil.example:80 localhost.evil.example; do
    status=$(code -H "Host: $host" "$url/api/units")
    [ "$status" = 403 ] || [ "$status" = 421 ] || fail "Host $host answered $status"
done
[ "$(code -H 'Host: localhost' "$url/")" = 200 ] || fail "Host localhost was refused"
[ "$(code -I "$url/")" = 200 ] || fail "HEAD / was refused"
[ "$(code "$url/nothing")" = 404 ] || fail "an unknown path did not answer 404"
for path in / /page.js /api/units /nothing; do
    headers=$(curl -s -D - -o /dev/null -X GET "$url$path")
    for header in "X-Content-Type-Options: nosniff" "frame-ancestors 'none'" "script-src 'self'"; do
        printf '%s' "$headers" | grep -qF "$header" || fail "$path lacks $header"
    done
    printf '%s' "$headers" | grep -q "unsafe-inline" && fail "$path allows inline script"
done
curl -s "$url/" | grep -q "<script>" && fail "the page holds an inline script"
curl -s "$url/" | grep -Eq "(src|href)=\"(https?:)?//" && fail "the page loads something from elsewhere"

# Nothing answers on another address of this machine.
other=$(hostname -I 2>/dev/null | tr ' ' '\n' | grep -v '^127\.' | grep -v ':' | head -n 1)
if [ -n "$other" ]; then
    curl -s --max-time 5 -o /dev/null "http://$other:${address##*:}/" \
        && fail "the page answered on $other"
else
    echo "no address but loopback here: the outside check is left out"
fi

kill -TERM "$station"
wait "$station"
status=$?
[ "$status" -eq 1 ] || fail "the stopped station exited $status, not 1"
curl -s --max-time 5 -o /dev/null "$url/" && fail "the page outlived its station"
exit $failed
