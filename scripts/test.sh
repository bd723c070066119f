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
# The libusb layer on the real kernel USB stack, in a QEMU guest: its own
# stage, timed. Its scenarios time reply waits, so by default they run under
# TCG with an instruction-counted clock (tests/kernel_usb/guest_accelerator.sh;
# TAVRIX_GUEST_ACCEL=kvm asks for KVM).
if command -v qemu-system-x86_64 >/dev/null; then
    start=$(date +%s)
    ctest --preset dev -j2 -L '^kernel-usb$'
    TAVRIX_GUEST_TIMING=strict tests/kernel_usb/guest_accelerator.sh build/dev/tests/kernel_usb/guest >/dev/null
    echo "kernel-usb stage: $(( $(date +%s) - start )) s"
fi
if [ -x scripts/windows/ci.sh ]; then
    scripts/windows/ci.sh
fi
# The 32-bit Windows program under 32-bit Wine, in the same guest: timed.
if command -v qemu-system-x86_64 >/dev/null; then
    scripts/windows/x86-guest-test.sh
fi
