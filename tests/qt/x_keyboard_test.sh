#!/bin/sh
# The program on a real X server, driven by X key events as a keyboard sends
# them: Alt+? (Alt+Shift+/ on the keyboard) and Alt+/ open the About box,
# Escape closes it, and Alt+U then X leaves with status 0.
# Usage (under scripts/qt/with_xvfb.sh): x_keyboard_test.sh PROGRAM
# Exits 77 (a skip) when xdotool is not installed.
set -u
program=$1
command -v xdotool >/dev/null 2>&1 || { echo "xdotool not installed: skipped"; exit 77; }

"$program" --simulate >/dev/null &
pid=$!
fail() {
    echo "FAIL: $1" >&2
    kill "$pid" 2>/dev/null
    exit 1
}
# visible NAME: whether a window titled exactly NAME is shown.
visible() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
# Waits of up to a minute: a busy machine may be slow to show a window.
waitShown() {
    for _ in $(seq 1200); do visible "$1" && return 0; sleep 0.05; done
    return 1
}
waitGone() {
    for _ in $(seq 1200); do visible "$1" || return 0; sleep 0.05; done
    return 1
}
# ended: whether the program has ended within about three seconds.
ended() {
    for _ in $(seq 60); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.05
    done
    return 1
}

waitShown "Tavrix Update" || fail "the window did not appear"
window=$(xdotool search --onlyvisible --name '^Tavrix Update$' | head -n 1)
for keys in alt+question alt+slash; do
    xdotool windowfocus --sync "$window"
    xdotool key "$keys"
    waitShown "About Tavrix Update" || fail "$keys did not open the About box"
    xdotool key Escape
    waitGone "About Tavrix Update" || fail "Escape did not close the About box"
done
# A busy machine may open the menu after the X has gone by; a plain X in
# the window does nothing, so the pair is simply pressed again.
tries=0
while :; do
    tries=$((tries + 1))
    [ "$tries" -le 20 ] || fail "Alt+U, X did not end the program"
    xdotool windowfocus --sync "$window"
    xdotool key alt+u
    sleep 0.3
    xdotool key x
    ended && break
done
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "About box by Alt+? and Alt+/, closed by Escape; Alt+U, X exits 0"
