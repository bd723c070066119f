#!/bin/sh
# console_inhibitor.sh PROGRAM: the console asks logind (the stand-in) for
# its inhibitor once, with the program's own reasons, and updates; without
# logind, or without a system bus, it updates all the same and -v says once
# that shutdown is not held off.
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
for kind in no-logind no-bus; do
    for verbosity in -v ""; do
        messages=$($with_bus "$kind" "$program" --console --simulate $verbosity 2>&1 >/dev/null)
        status=$?
        [ $status -eq 0 ] || fail "$kind $verbosity: exit $status: $messages"
        expected=0
        [ -n "$verbosity" ] && expected=1
        said=$(echo "$messages" | grep -c "$note")
        [ "$said" -eq $expected ] || fail "$kind $verbosity: said $said times: $messages"
    done
done

[ $failures -eq 0 ] && echo "all console inhibitor cases passed"
[ $failures -eq 0 ]
