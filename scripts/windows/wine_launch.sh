#!/bin/bash
# Runs one Windows program under Wine for the tests, once: the emulator of
# the mingw builds (CMAKE_CROSSCOMPILING_EMULATOR, set in
# cmake/toolchain-mingw-w64-common.cmake) and the way x86_wine_tests.sh
# starts each test program.
#   wine_launch.sh [--wine=WINE] PROGRAM [ARGUMENT...]
# WINE is the wine command (default: wine from PATH).
# Standard input is the program's own. Its standard output passes through
# unchanged, byte for byte and as it comes (gtest_discover_tests reads the
# test list from it). The exit status is the program's (128+N when it ended
# by signal N).
# Standard error, the program's and Wine's, goes to a temporary file, with
# Wine's error messages on (WINEDEBUG=-all,err+all), and is written out once
# the program has ended: the program's own lines always; when the program
# ended without a single line on standard output, a note that says so with
# the exit status, then everything Wine said. So a test that Wine did not
# start fails with Wine's reason rather than with no output at all.
# A WINEDEBUG set to anything but -all is left as it is, and standard error
# is then written out whole.
# SIGTERM, SIGINT and SIGHUP are passed on to the program; once it has
# ended, the launcher writes out what it kept, removes its temporary folder
# and ends by the same signal.
set -u
wine=wine
case ${1-} in
    --wine=?*) wine=${1#--wine=}; shift ;;
esac
if [ $# -eq 0 ]; then
    echo "usage: wine_launch.sh [--wine=WINE] PROGRAM [ARGUMENT...]" >&2
    exit 64
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/wine-launch.XXXXXX") && mkfifo "$scratch/out" "$scratch/copy" || {
    [ -n "${scratch:-}" ] && rm -rf "$scratch"
    echo "wine_launch: no temporary folder; $1 runs under plain $wine" >&2
    exec "$wine" "$@"
}
trap 'rm -rf "$scratch"' EXIT

only_own_lines=yes
case ${WINEDEBUG:-} in
    '' | -all) export WINEDEBUG=-all,err+all ;;
    *) only_own_lines= ;;
esac

received=
interrupted=
program=
pass_on() {
    received=$1 interrupted=yes
    [ -n "$program" ] && kill -s "$1" "$program" 2>/dev/null
}
trap 'pass_on TERM' TERM
trap 'pass_on INT' INT
trap 'pass_on HUP' HUP

# Waits for process $1 through any signals that come meanwhile; its status in
# $waited.
wait_for() {
    while :; do
        interrupted=
        wait "$1"
        waited=$?
        [ -z "$interrupted" ] && return
    done
}

# The copy of standard output counts its line feeds. The readers end at the
# end of their input only, so that nothing the program writes is lost.
(trap '' INT QUIT TERM HUP; tr -dc '\n' <"$scratch/copy" | wc -c >"$scratch/lines") &
counter=$!
(trap '' INT QUIT TERM HUP; exec tee "$scratch/copy" <"$scratch/out") &
copier=$!
# A background command's standard input would be /dev/null but for <&0.
(trap - INT QUIT; exec "$wine" "$@") <&0 >"$scratch/out" 2>"$scratch/err" &
program=$!
[ -n "$received" ] && kill -s "$received" "$program" 2>/dev/null

wait_for "$program"
status=$waited
wait_for "$copier"
wait_for "$counter"

lines=$(cat "$scratch/lines" 2>/dev/null)
lines=${lines//[!0-9]/}
if [ "${lines:-0}" -eq 0 ]; then
    echo "wine_launch: $1 ended with exit status $status${received:+ (the launcher got SIG$received)}" \
        "without a line on standard output: Wine started nothing, or the program ended before" \
        "its first line. What Wine said on standard error:" >&2
    if [ -s "$scratch/err" ]; then
        cat "$scratch/err" >&2
    else
        echo "(nothing)" >&2
    fi
elif [ -n "$only_own_lines" ]; then
    # Wine's messages begin with the thread id and their class.
    sed -E '/^([0-9a-f]+:){1,2}err:/d' "$scratch/err" >&2
else
    cat "$scratch/err" >&2
fi

rm -rf "$scratch"
trap - EXIT
if [ -n "$received" ]; then
    trap - "$received"
    kill -s "$received" $$
fi
exit "$status"
