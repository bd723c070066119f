#!/bin/sh
# Runs one command on a private Xvfb display and stops that display after it.
# Usage: with_xvfb.sh COMMAND [ARGUMENT...]; exits with the command's status,
# or 77 (a skip for ctest) when Xvfb is not installed.
# Xvfb picks a free display number itself (-displayfd), so parallel runs on
# one machine do not collide.
set -u

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGUMENT...]" >&2
    exit 64
fi
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "$0: Xvfb not found (apt-get install xvfb)" >&2
    exit 77
fi

display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -f "$display_file"' EXIT

# Xvfb writes the display number once it accepts clients.
tries=0
while [ ! -s "$display_file" ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null || [ "$tries" -ge 100 ]; then
        echo "$0: Xvfb did not start" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.1
done

DISPLAY=":$(head -n 1 "$display_file")"
QT_QPA_PLATFORM=xcb
export DISPLAY QT_QPA_PLATFORM
"$@"
