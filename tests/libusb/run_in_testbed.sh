#!/bin/sh
# Runs a test program under umockdev's preload library, with its test beds
# in the build tree rather than the system's temporary directory.
#   run_in_testbed.sh PROGRAM [ARGUMENTS...]
testbeds="$(dirname "$1")/umockdev-testbeds"
mkdir -p "$testbeds" || exit 1
# umockdev needs an absolute path for its test bed root.
testbeds="$(cd "$testbeds" && pwd)" || exit 1
export TMPDIR="$testbeds"
# AddressSanitizer insists on being the first library loaded; umockdev's
# preload library comes first by design.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
# ThreadSanitizer cannot see how GLib, under umockdev, synchronises.
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")/.." && pwd)/tsan.supp"
exec umockdev-wrapper "$@"
