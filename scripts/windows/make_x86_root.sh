#!/bin/sh
# Makes, once, the Debian root that holds 32-bit Wine for the x86 guest
# stage: the clean minbase root of scripts/make-clean-root.sh with the i386
# architecture added and Wine, Xvfb and the GUI test's tools installed in
# it. Nothing is installed on this machine itself: its kernel runs no 32-bit
# programs, and wine32 installed here would take over every Wine run.
#   make_x86_root.sh ROOT
set -e
root=$1
[ -n "$root" ] || { echo "usage: make_x86_root.sh ROOT" >&2; exit 64; }
cd "$(dirname "$0")/../.."
packages="wine32:i386 wine64 wine xvfb xauth xdotool imagemagick tesseract-ocr tesseract-ocr-eng fonts-wine"
marker=$root/.tavrix-x86-root-v1
if [ ! -f "$marker" ]; then
    scripts/make-clean-root.sh
    rm -rf "$root"
    mkdir -p "$root"
    tar -C "$root" -xf build/clean-root/bookworm-minbase.tar
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    chroot "$root" dpkg --add-architecture i386
    chroot "$root" apt-get update -qq
    # A few i386 maintainer scripts run their own 32-bit programs (glib's
    # schema compiler) and say so here; they only prepare caches Wine
    # does not read, and apt carries on.
    if ! chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
            --no-install-recommends $packages >"$root.install.log" 2>&1; then
        tail -20 "$root.install.log"
        echo "the 32-bit Wine root could not be made" >&2
        exit 1
    fi
    chroot "$root" apt-get clean
    touch "$marker"
fi
# The source tree is mounted at its own path inside the root; a path under
# /tmp gets its mount point in the guest, on the root's own /tmp.
case $PWD in
    /tmp/*) ;;
    *) mkdir -p "$root$PWD" ;;
esac
