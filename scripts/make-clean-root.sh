#!/bin/sh
# Makes the clean Debian 12 root that the package check installs into, once:
# a minbase debootstrap, cached as build/clean-root/bookworm-minbase.tar.
# Mostly download time, so CI starts it early in the background.
set -e
cd "$(dirname "$0")/.."
cache=build/clean-root
base_tar=$cache/bookworm-minbase.tar
mirror=${TAVRIX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
mkdir -p "$cache"
# The package check and the x86 guest stage may both ask for it at once.
exec 9>"$cache/.lock"
flock 9
[ -f "$base_tar" ] && exit 0
rm -rf "$cache/base"
if ! debootstrap --variant=minbase bookworm "$cache/base" "$mirror" >"$cache/debootstrap.log" 2>&1; then
    tail -20 "$cache/debootstrap.log"
    echo "debootstrap failed" >&2
    exit 1
fi
rm -rf "$cache/base/var/cache/apt/archives/"*.deb
tar -C "$cache/base" -cf "$base_tar.part" . && mv "$base_tar.part" "$base_tar"
rm -rf "$cache/base"
echo "clean root made and cached in $base_tar"
