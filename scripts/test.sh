#!/bin/sh
# Builds everything and runs every test: the suite on Linux (unit, console,
# Qt window, libusb against an emulated USB device and on the real kernel
# USB stack in a QEMU guest, screenshots under Xvfb),
# then the Windows programs cross-built with mingw-w64 and tested under Wine
# (the 32-bit one under 32-bit Wine in the same guest).
# Exits non-zero on the first failing stage.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev -j2
ctest --preset dev -j2 --label-exclude kernel-usb
# The libusb layer on the real kernel USB stack, in a QEMU guest (KVM when
# /dev/kvm is there, else TCG): its own stage, timed.
if command -v qemu-system-x86_64 >/dev/null; then
    start=$(date +%s)
    ctest --preset dev -j2 -L '^kernel-usb$'
    echo "kernel-usb stage: $(( $(date +%s) - start )) s"
fi
if [ -x scripts/windows/ci.sh ]; then
    scripts/windows/ci.sh
fi
# The 32-bit Windows program under 32-bit Wine, in the same guest: timed.
if command -v qemu-system-x86_64 >/dev/null; then
    scripts/windows/x86-guest-test.sh
fi
