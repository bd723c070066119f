#!/bin/bash
# The station's page from tavrix-update.exe under Wine, asked from this
# machine with curl on Wine's listener at 127.0.0.1: the eight units of the
# simulated fleet in /api/units until each is updated, the page's own files,
# a foreign Host name and a POST refused, and a second station on the same
# port refused at its start with exit status 64. Waits are bounded by
# counts of tries, never by the machine's speed: each only ends sooner.
# Usage: station_page.sh BIN_FOLDER (holds tavrix-update.exe)
# Needs the Wine settings of scripts/windows/wine_env.sh (the ctest preset's).
set -u
program=$1/tavrix-update.exe
command -v curl >/dev/null || { echo "curl is missing: skipped"; exit 77; }
work=$(mktemp -d) || exit 1
station=
cleanup() {
    [ -n "$station" ] && kill "$station" 2>/dev/null && wait "$station" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# A port free on this machine now, which Wine's sockets share.
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base=http://127.0.0.1:$port

wine "$program" --station --simulate=fleet --http "$port" -y --json \
    >"$work/station.out" 2>"$work/station.err" </dev/null &
station=$!

# The listener comes once Wine has started the program.
answered=0
for _ in $(seq 1 600); do
    kill -0 "$station" 2>/dev/null || break
    if curl -s -m 10 -o "$work/units.json" "$base/api/units"; then answered=1; break; fi
    sleep 0.2
done
if [ $answered = 0 ]; then
    fail "no answer on $base"; cat "$work/station.err"; exit 1
fi
echo "ok: GET /api/units answers"

# Every unit of the fleet, each updated in the end.
summary=
for _ in $(seq 1 1200); do
    curl -s -m 10 -o "$work/units.json" "$base/api/units" || break
    summary=$(/usr/bin/python3 - "$work/units.json" <<'EOF'
import json, sys
units = json.load(open(sys.argv[1]))
print(" ".join(f"{unit['port']}={unit['result']}" for unit in sorted(units, key=lambda u: u["port"])))
EOF
)
    [ "$(grep -o '=updated' <<<"$summary" | wc -l)" = 8 ] && break
    sleep 0.2
done
want="1-1=updated 1-2=updated 1-3=updated 1-4=updated 1-5=updated 1-6=updated 1-7=updated 1-8=updated"
[ "$summary" = "$want" ] && echo "ok: /api/units: $summary" || fail "/api/units: $summary (want $want)"

# The page's own files, built into the program, with their safety headers.
for path in / /page.css /page.js /api/status; do
    status=$(curl -s -m 10 -D "$work/headers" -o "$work/body" -w '%{http_code}' "$base$path")
    if [ "$status" != 200 ] || [ ! -s "$work/body" ]; then
        fail "GET $path -> $status"
    elif ! grep -qi "^Content-Security-Policy: default-src 'none'" "$work/headers"; then
        fail "GET $path: no Content-Security-Policy"
    else
        echo "ok: GET $path -> 200"
    fi
done

status=$(curl -s -m 10 -o /dev/null -w '%{http_code}' -H 'Host: rebound.example' "$base/api/units")
[ "$status" = 403 ] && echo "ok: a foreign Host -> 403" || fail "a foreign Host -> $status (want 403)"
status=$(curl -s -m 10 -o /dev/null -w '%{http_code}' -X POST "$base/api/units")
[ "$status" = 405 ] && echo "ok: POST -> 405" || fail "POST -> $status (want 405)"

# The port is held: a second station cannot take it, and says so.
wine "$program" --station --simulate=fleet --http "$port" -y >"$work/second.out" 2>"$work/second.err" </dev/null
status=$?
if [ $status != 64 ] || ! grep -q "cannot serve the page on 127.0.0.1:$port" "$work/second.err"; then
    fail "a second station on port $port -> $status"; cat "$work/second.err"
else
    echo "ok: a second station on the same port -> 64"
fi
kill -0 "$station" 2>/dev/null || fail "the station ended by itself"
[ $failed = 0 ] && echo "all ok"
exit $failed
