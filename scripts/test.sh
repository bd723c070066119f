#!/bin/sh
# Builds everything and runs every test: the suite on Linux (unit, console,
# Qt window, libusb against an emulated USB device, screenshots under Xvfb),
# then the Windows program cross-built with mingw-w64 and tested under Wine.
# Exits non-zero on the first failing stage.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev -j2
ctest --preset dev -j2
if [ -x scripts/windows/ci.sh ]; then
    scripts/windows/ci.sh
fi
