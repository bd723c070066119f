#!/bin/bash
# The 32-bit Windows program's tests under 32-bit Wine (WINEARCH=win32):
# every test program of the i686 build, the console program's cases, the
# calling-convention test against the simulated hostlink.dll and against two
# wrongly built ones, and the end-to-end GUI test on a virtual X server.
# Run where a 32-bit Wine is installed: the x86 guest stage (scripts/windows/x86-guest-test.sh).
# Exits 0 only when everything passed; logs and screenshots go to OUT.
#   x86_wine_tests.sh BUILD OUT
set -u
build=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
export WINEARCH=win32 WINEPREFIX=/tmp/wine32-prefix
export TAVRIX_MINGW_BUILD=$build
source "$here/wine_env.sh"

failures=()
stage_started=$SECONDS
mkdir -p "$out/logs"
say() { echo "x86-guest: $*"; }
timed() { say "$1: $(($SECONDS - stage_started)) s"; stage_started=$SECONDS; }

cleanup() {
    tavrix_stop_wineserver
    tavrix_stop_xvfb
}
trap cleanup EXIT

# Read everything the programs load now, from the host, so that no file
# read stalls a running update later.
cat "$build"/bin/* "$build"/tests/*/*.exe "$build"/tests/*/*.dll >/dev/null 2>&1
tavrix_start_xvfb || exit 1
tavrix_ensure_wine_prefix || { say "the 32-bit Wine prefix could not be made"; exit 1; }
tavrix_start_wineserver || exit 1
timed "X server and 32-bit Wine prefix"

# Each test program runs whole, from a scratch folder of its own, through the
# launcher that shows what Wine said when a program wrote no line.
run_program() {
    local program=$1 log=$2
    local scratch
    scratch=$(mktemp -d)
    (cd "$scratch" && timeout 600 bash "$here/wine_launch.sh" "$program" >"$log" 2>&1)
    local status=$?
    rm -rf "$scratch"
    return $status
}

for program in "$build"/tests/*/*.exe; do
    name=$(basename "$program" .exe)
    # The program itself sits beside the tests that start it; alone on its
    # console it would wait for a key. The console program's stage runs it.
    [ "$name" != tavrix-update ] || continue
    if run_program "$program" "$out/logs/$name.log"; then
        say "passed: $name ($(tr -d '\r' <"$out/logs/$name.log" | grep -c '^\[       OK \]') tests)"
    else
        say "FAILED: $name"
        tr -d '\r' <"$out/logs/$name.log" | grep -E '^\[  FAILED  \]|Failure|rror' | head -20
        failures+=("$name")
    fi
done
timed "test programs"

# The console program on every simulated scenario, as in the x86-64 build.
# Its JSON listing is parsed on the host, as this root holds no Python.
if TAVRIX_LISTING_FOR_HOST=$out/logs/listing.json \
        bash "$here/../../tests/win32/console_program.sh" "$build/bin" "$build/sim/libtavrix-sim.dll" \
        "$here/../../tests/data" >"$out/logs/console_program.log" 2>&1; then
    say "passed: the console program ($(grep -c '^ok: ' "$out/logs/console_program.log") cases)"
else
    say "FAILED: the console program"
    grep -A12 '^FAIL' "$out/logs/console_program.log" | head -40
    failures+=("console program")
fi
timed "console program"

# A wrongly built hostlink.dll must fail the calling-convention test, and
# for the stated reason.
expect_refusal() {
    local library=$1 finding=$2 log="$out/logs/calling_convention_with_$1.log"
    if TAVRIX_HOSTLINK_UNDER_TEST=$library.dll \
            run_program "$build/tests/win32/win32_calling_convention_test.exe" "$log"; then
        say "FAILED: the calling-convention test passed with $library.dll"
        failures+=("calling convention: $library")
    elif ! tr -d '\r' <"$log" | grep -qF "$finding"; then
        say "FAILED: the calling-convention test failed with $library.dll, but not with: $finding"
        tail -20 "$log"
        failures+=("calling convention: $library")
    else
        say "refused as it should be: $library.dll ($finding)"
    fi
}
expect_refusal misdeclared_cdecl_hostlink "countDevices (ordinal 1) took 0 of its 4 argument bytes"
expect_refusal misdeclared_extra_argument_hostlink \
    "checkReceiveQueue (ordinal 12) took 16 of its 12 argument bytes"
timed "calling convention with wrong DLLs"

if bash "$here/../../tests/win32/gui_end_to_end.sh" "$build/bin" "$out/gui-screenshots" \
        >"$out/logs/gui_end_to_end.log" 2>&1; then
    say "passed: the GUI end-to-end test"
else
    say "FAILED: the GUI end-to-end test"
    tail -30 "$out/logs/gui_end_to_end.log"
    failures+=("gui end to end")
fi
timed "GUI end-to-end test"

if [ ${#failures[@]} -gt 0 ]; then
    say "${#failures[@]} failed: ${failures[*]}"
    exit 1
fi
say "all passed"
