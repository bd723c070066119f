#!/bin/sh
# Output can never stop an update: the shipped program writes into pipes
# whose reader goes away, and it still updates the simulated device (exit
# status 0 says the device runs the image). The commands whose output is
# their result fail when it cannot be written.
# Usage: console_pipes.sh TAVRIX_UPDATE
updater=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

fail() {
    echo "FAIL: $*"
    failed=1
}

# The updater in the console; its exit status is kept in a file, as a
# pipeline's own status is its reader's.
run() {
    "$updater" --console "$@"
    echo $? >"$scratch/status"
}

updated() {  # description of the pipeline just run
    status=$(cat "$scratch/status" 2>/dev/null)
    rm -f "$scratch/status"
    if [ "$status" = 0 ]; then echo "ok: $1"; else fail "$1 -> updater status '$status'"; fi
}

run --simulate </dev/null 2>/dev/null | head -n1 >"$scratch/read"
updated '| head -n1'
[ "$(cat "$scratch/read")" = "Bootload is enabled" ] || fail "head -n1 read: $(cat "$scratch/read")"

run --simulate -v </dev/null 2>&1 | head -40 >/dev/null
updated '-v 2>&1 | head -40 (closed in the middle of a page)'

run --simulate -v </dev/null 2>"$scratch/err" | head -2 >/dev/null
updated '-v 2>file | head -2 (closed before the signature and the restart)'
grep -q 'Firmware update ok' "$scratch/err" || fail "-v 2>file: no 'Firmware update ok'"

run --simulate </dev/null 2>&1 | true
updated 'both streams into a reader that exits at once'

# Warnings and the question's line go nowhere; standard output still shows
# the restarted device's version.
run --simulate=newer-firmware --yes </dev/null 2>&1 >"$scratch/out" | true
updated 'standard error into a reader that exits at once'
tail -n1 "$scratch/out" | grep -q 'Application Version: 1.2$' ||
    fail "standard error closed: standard output was: $(cat "$scratch/out")"

# Output that cannot be written fails the command that exists to print it.
for command in "--list --simulate" "--image-info" "--help" "--version"; do
    # shellcheck disable=SC2086
    "$updater" $command >/dev/full 2>"$scratch/err"
    status=$?
    if [ "$status" = 0 ] || ! grep -q 'cannot write the output: No space left on device' \
            "$scratch/err"; then
        fail "$command >/dev/full -> status $status: $(cat "$scratch/err")"
    else
        echo "ok: $command >/dev/full -> $status"
    fi
    # Closed at start: nowhere to print, though /dev/null takes its place.
    # shellcheck disable=SC2086
    "$updater" $command >&- 2>"$scratch/err"
    status=$?
    if [ "$status" != 1 ] || ! grep -q 'cannot write the output: standard output is closed' \
            "$scratch/err"; then
        fail "$command >&- -> status $status: $(cat "$scratch/err")"
    else
        echo "ok: $command >&- -> $status"
    fi
done

# An update's output is not its result: it still updates with no output.
run --simulate </dev/null >&- 2>&-
updated 'standard output and error closed'

exit $failed
