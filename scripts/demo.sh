#!/bin/sh
# Builds the updater and starts it on the simulated device: the window when
# a display is there, the console run otherwise. Extra arguments are passed
# on (for example --simulate=newer-firmware).
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh core qt libusb
cmake --preset release >/dev/null
cmake --build --preset release -j2 --target tavrix-update
[ $# -gt 0 ] || set -- --simulate
exec build/release/app/tavrix-update "$@"
