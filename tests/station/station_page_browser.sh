#!/bin/sh
# The station's page in a real browser: headless Chromium loads it beside a
# station on the simulated line (--simulate=line), at 1920x1080 and 1280x720, and
# tesseract reads every tile's state word from the screenshot scaled down
# to a third, as from a few metres away. The screenshots stay in
# SHOT_FOLDER. Exit 77 (skipped) when Chromium cannot run here.
# Usage: station_page_browser.sh TAVRIX_UPDATE SHOT_FOLDER
updater=$1
shots=$2
failed=0
work=$(mktemp -d) || exit 1
station=""
cleanup() {
    [ -n "$station" ] && kill "$station" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $1"; failed=1; }

browser=$(command -v chromium || command -v chromium-browser)
if [ -z "$browser" ] || ! command -v tesseract >/dev/null; then
    echo "SKIP: chromium or tesseract is not installed"
    exit 77
fi
mkdir -p "$shots"
# Tests run as root here, where Chromium's sandbox cannot start.
shoot() {
    timeout 120 "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars \
        --user-data-dir="$work/profile" --no-first-run --window-size="$1" --timeout=3000 \
        --screenshot="$2" "$3" >"$work/chromium.log" 2>&1
}

# The line at a slower pace than a test of its story: a state then stays
# on its tile for seconds, long enough for a screenshot to catch it still.
TAVRIX_SIM_LINE_SCALE=2 "$updater" --station --json --simulate=line --http 0 \
    >"$work/out" 2>"$work/err" </dev/null &
station=$!
tries=0
# Every port has had its unit.
until [ "$(grep -o '"port":"1-[1-4]","serial":"[^"]*","state":"switching"' "$work/out" | sort -u | wc -l)" -ge 4 ]; do
    tries=$((tries + 1))
    [ "$tries" -le 1200 ] || { echo "FAIL: the line's units did not come"; cat "$work/out" "$work/err"; exit 1; }
    sleep 0.1
done
url=$(sed -n "s|.*the station's page: \(http://[^ ]*\).*|\1|p" "$work/err" | head -n 1)

# words FILE: each tile's words as tileOf in page.js gives them, from the
# rows of /api/units, one port a line.
words() {
    /usr/bin/python3 - "$1" <<'PY'
import json, sys
next_words = {"take the unit off": "TAKE OFF", "replug the unit": "REPLUG"}
state_words = {"switching": "SWITCHING", "writing": "WRITING", "verifying": "VERIFYING",
               "done": "UPDATED", "failed": "FAILED"}
for row in sorted(json.load(open(sys.argv[1])), key=lambda r: r["port"]):
    print(row["port"], state_words.get(row["state"], "PLUG IN"), next_words.get(row["next_step"], ""))
PY
}

# read_as TEXT BEFORE AFTER: the OCR text holds one state word per tile, and each word
# of the tiles as many times as the tiles showed it just before the shot
# or just after it (or a count between: one tile moved on, another not).
read_as() {
    /usr/bin/python3 - "$1" "$2" "$3" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
def tiles(path):
    lines = [line for line in open(path).read().split("\n") if line.strip()]
    return [line.split()[0] for line in lines], [line.split(" ", 1)[1] for line in lines]
ports, before = tiles(sys.argv[2])
_, after = tiles(sys.argv[3])
# Every tile's state word, one each.
if not ports or sum(text.count(word) for word in
                    ("SWITCHING", "WRITING", "VERIFYING", "UPDATED", "FAILED", "PLUG IN")) != len(ports):
    sys.exit(1)
for word in ("SWITCHING", "WRITING", "VERIFYING", "UPDATED", "FAILED", "PLUG IN", "TAKE OFF", "REPLUG"):
    counts = [sum(tile.count(word) for tile in shown) for shown in (before, after)]
    if not min(counts) <= text.count(word) <= max(counts):
        sys.exit(1)
PY
}

for size in 1920,1080 1280,720; do
    shot=$shots/station-page-${size%,*}x${size#*,}.png
    small=$shots/station-page-${size%,*}x${size#*,}-third.png
    read_ok=false
    # The tiles move on as the line does: the shot is read against the
    # tiles' words just before it and just after.
    for try in 1 2 3 4 5 6 7 8 9 10; do
        rm -f "$shot"
        curl -s "${url%/}/api/units" >"$work/before.json"
        if ! shoot "$size" "$shot" "$url" || [ ! -s "$shot" ]; then
            [ "$try" -eq 1 ] || continue
            echo "SKIP: Chromium cannot take a screenshot here:"
            cat "$work/chromium.log"
            exit 77
        fi
        curl -s "${url%/}/api/units" >"$work/after.json"
        words "$work/before.json" >"$work/before.words"
        words "$work/after.json" >"$work/after.words"
        convert-im6.q16 "$shot" -resize 33.333% "$small"
        # The tiles' words are white on any colour: read as ink on paper,
        # the third-size pixels kept as they are. Tesseract's own
        # binarization, one threshold for the dark header and the coloured
        # tiles at once, lost whole tiles at 1280x720 in one run of three.
        convert-im6.q16 "$small" -colorspace Gray -threshold 60% -negate "$work/ink.png"
        tesseract "$work/ink.png" "$work/text" >/dev/null 2>&1
        if read_as "$work/text.txt" "$work/before.words" "$work/after.words"; then
            read_ok=true
            break
        fi
    done
    $read_ok || fail "at $size a third of the size reads: $(cat "$work/text.txt") for $(cat "$work/before.words" "$work/after.words")"
done

# The sound switch is on the page (the shots above read every tile with it
# there, and sounds on, as a browser starts).
timeout 120 "$browser" --headless --no-sandbox --disable-gpu --user-data-dir="$work/profile" \
    --no-first-run --dump-dom "$url" >"$work/dom.html" 2>"$work/chromium.log"
grep -q 'id="sound"' "$work/dom.html" || fail "no sound switch on the page"
exit $failed
