#!/bin/sh
# The station's page in a real browser: headless Chromium loads it beside a
# station on the four simulated units, at 1920x1080 and 1280x720, and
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

"$updater" --station --json --simulate=station --http 0 >"$work/out" 2>"$work/err" </dev/null &
station=$!
tries=0
until grep -q '"result":"' "$work/out" && [ "$(grep -c '"result":"' "$work/out")" -ge 4 ]; do
    tries=$((tries + 1))
    [ "$tries" -le 1200 ] || { echo "FAIL: the units did not end"; cat "$work/out" "$work/err"; exit 1; }
    sleep 0.1
done
url=$(sed -n "s|.*the station's page: \(http://[^ ]*\).*|\1|p" "$work/err" | head -n 1)

for size in 1920,1080 1280,720; do
    shot=$shots/station-page-${size%,*}x${size#*,}.png
    small=$shots/station-page-${size%,*}x${size#*,}-third.png
    read_ok=false
    # The page fills in over its event stream: a few tries for a slow start.
    for try in 1 2 3 4 5; do
        rm -f "$shot"
        if ! shoot "$size" "$shot" "$url" || [ ! -s "$shot" ]; then
            [ "$try" -eq 1 ] || continue
            echo "SKIP: Chromium cannot take a screenshot here:"
            cat "$work/chromium.log"
            exit 77
        fi
        convert-im6.q16 "$shot" -resize 33.333% "$small"
        tesseract "$small" "$work/text" >/dev/null 2>&1
        updated=$(grep -o "UPDATED" "$work/text.txt" | wc -l)
        failed_words=$(grep -o "FAILED" "$work/text.txt" | wc -l)
        ports=0
        for port in 1-1 1-2 1-3 1-4; do grep -q "$port" "$work/text.txt" && ports=$((ports + 1)); done
        if [ "$updated" -eq 2 ] && [ "$failed_words" -eq 2 ] && [ "$ports" -eq 4 ]; then
            read_ok=true
            break
        fi
        sleep 1
    done
    $read_ok || fail "at $size a third of the size reads: $(cat "$work/text.txt")"
done
exit $failed
