#!/bin/sh
# Runs in the kernel-USB guest, as root, on the host's read-only root:
# enters the 32-bit Wine root with the source tree and the writable output
# folder at their own paths, and runs the Windows tests there.
# From the kernel command line: x86root, source, build, share (the output).
set -e
r=$x86root
mount -t proc proc "$r/proc"
mount -t sysfs sys "$r/sys"
mount -t devtmpfs dev "$r/dev"
mkdir -p "$r/dev/shm"
mount -t tmpfs shm "$r/dev/shm"
# The Wine prefix lives in /tmp: about 600 MB once made.
mount -t tmpfs -o size=2g tmp "$r/tmp"
mount -t tmpfs run "$r/run"
mkdir -p "$r$source" 2>/dev/null || true
mount -o bind "$source" "$r$source"
mount -o bind "$share" "$r$share"
chroot "$r" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/tmp TMPDIR=/tmp \
    bash "$source/scripts/windows/x86_wine_tests.sh" "$build" "$share"
