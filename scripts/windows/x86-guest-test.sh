#!/bin/bash
# The 32-bit Windows program tested under 32-bit Wine. This machine's kernel
# runs no 32-bit programs, so the tests run in the QEMU guest of the kernel
# USB test bed, whose Debian kernel does, chrooted into a Debian root of
# their own that holds 32-bit Wine (made once in build/x86-guest/root;
# nothing is installed on this machine for it). Installs what it needs,
# builds the whole tree with the i686 Release preset, boots the guest and
# runs scripts/windows/x86_wine_tests.sh there. Exits 0 only when all passed.
# Logs and screenshots: build/x86-guest/out.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS
scripts/install-deps.sh core windows kernelusb x86guest

cmake --preset mingw-i686-release >/dev/null
cmake --build --preset mingw-i686-release
echo "i686 build: $((SECONDS - started)) s"

stage=$PWD/build/x86-guest
mkdir -p "$stage"
scripts/windows/make_x86_root.sh "$stage/root"
tests/kernel_usb/prepare_guest.sh "$stage/kernel"
echo "32-bit Wine root and guest kernel ready: $((SECONDS - started)) s"

rm -rf "$stage/out"
mkdir -p "$stage/out"
guest_started=$SECONDS
# Wine's prefix lives in the guest's memory. The guest may take 20 minutes
# at the most (it takes about 7 under TCG).
status=0
TAVRIX_GUEST_MEMORY_MB=3072 tests/kernel_usb/run_guest.sh "$stage/kernel" "$stage/out" \
    "$PWD/scripts/windows/x86_wine_guest_enter.sh" 1 1200 \
    x86root="$stage/root" source="$PWD" build="$PWD/build/mingw-i686-release" || status=$?
echo "x86 guest stage: $((SECONDS - guest_started)) s in the guest, $((SECONDS - started)) s in all"
# The guest's root holds no Python: the i686 program's JSON listing is parsed here.
if ! /usr/bin/python3 tests/win32/check_listing_json.py "$stage/out/logs/listing.json"; then
    echo "x86 guest stage: the i686 program's --list --json does not parse as expected"
    status=1
else
    echo "x86 guest stage: the i686 program's --list --json parses"
fi
exit "$status"
