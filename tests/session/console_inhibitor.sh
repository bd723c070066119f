#!/bin/sh
# console_inhibitor.sh PROGRAM: the console asks logind (the stand-in) for
# its inhibitor once, with the program's own reasons, and updates; without
# logind, without a system bus, or on a bus that never answers, it updates
# all the same and -v says once that shutdown is not held off; a station's
# units on a silent bus are all updated too.
set -u
program=$1
with_bus="sh $(dirname "$0")/with_system_bus.sh"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

output=$($with_bus logind sh -c \
    '"$1" --console --simulate -q 2>&1; echo "exit $?"; cat "$TAVRIX_LOGIND_CALL_LOG"' \
    sh "$program")
[ $? -eq 77 ] && exit 77
echo "$output" | grep -qx 'exit 0' || fail "with logind: not updated: $output"
asked=$(echo "$output" |
    grep -c 'Inhibit "shutdown:sleep" "Tavrix Update" "A firmware update is being written." "block"')
[ "$asked" -eq 1 ] || fail "with logind: asked for the inhibitor $asked times: $output"

note='shutdown and sleep are not held off while writing'
for kind in no-logind no-bus silent-bus; do
    for verbosity in -v ""; do
        messages=$($with_bus "$kind" "$program" --console --simulate $verbosity 2>&1 >/dev/null)
        status=$?
        [ $status -eq 0 ] || fail "$kind $verbosity: exit $status: $messages"
        expected=0
        [ -n "$verbosity" ] && expected=1
        said=$(echo "$messages" | grep -c "$note")
        [ "$said" -eq $expected ] || fail "$kind $verbosity: said $said times: $messages"
        [ -n "$verbosity" ] || echo "$messages" | grep -q 'Firmware update ok' ||
            fail "$kind: the update did not end well: $messages"
        # Asked before the device is switched, never in the writing.
        if [ -n "$verbosity" ]; then
            first=$(echo "$messages" | grep -n -e "$note" -e 'Updating Firmware' | head -n 1)
            case $first in *"$note"*) ;; *) fail "$kind: asked after the switch: $messages" ;; esac
        fi
    done
done

# Four units on a bus that never answers: each takes the deadline, before
# it touches its device, then is written as usual.
output=$($with_bus silent-bus "$program" --all --json --simulate=station 2>&1 </dev/null)
status=$?
[ $status -eq 1 ] || fail "station on a silent bus: exit $status: $output"
updated=$(echo "$output" | grep -c '"result":"updated"')
[ "$updated" -eq 2 ] || fail "station on a silent bus: $updated of 2 good units updated: $output"
said=$(echo "$output" | grep -c "$note")
[ "$said" -eq 1 ] || fail "station on a silent bus: said $said times that shutdown is not held off"

# A unit never outlives its station, even one waiting on a silent bus.
$with_bus silent-bus sh -c '
    "$1" --all --json --simulate=fleet --path 1-1 </dev/null >/dev/null 2>&1 &
    station=$!
    tries=0
    until unit=$(pgrep -P "$station"); do
        tries=$((tries + 1)); [ $tries -le 1200 ] || exit 2; sleep 0.1
    done
    kill -KILL "$station"
    # Gone, or a zombie nobody reaps here.
    tries=0
    while ps -o stat= -p "$unit" | grep -qv Z; do
        tries=$((tries + 1))
        if [ $tries -gt 600 ]; then kill -KILL "$unit"; exit 1; fi
        sleep 0.1
    done' sh "$program" || fail "a unit outlived its station"

[ $failures -eq 0 ] && echo "all console inhibitor cases passed"
[ $failures -eq 0 ]
