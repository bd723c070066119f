#!/bin/sh
# tavrix-update --console on each simulated scenario: exit status and the
# exact standard output. Usage: console_scenarios.sh TAVRIX_UPDATE LIBTAVRIX_SIM
updater=$1
simlib=$2
failed=0

check() {  # expected-status expected-stdout args...
    want_status=$1; want_out=$2; shift 2
    out=$("$updater" --console "$@" </dev/null 2>/tmp/tavrix-console-$$.err)
    status=$?
    if [ "$status" != "$want_status" ] || [ "$out" != "$(printf "$want_out")" ]; then
        echo "FAIL: $* -> status $status (want $want_status), stdout:"; printf '%s\n' "$out"
        cat /tmp/tavrix-console-$$.err
        failed=1
    else
        echo "ok: $* -> $status"
    fi
    rm -f /tmp/tavrix-console-$$.err
}

check 0 'Bootload is enabled\nApplication Version: 1.0\nApplication Version: 1.2' --simulate
check 0 'Application Version: 1.0\nApplication Version: 1.2' --simulate=bootloader
check 1 'Bootload is enabled\nApplication Version: 2.0\n\nReplacing with an older firmare ?' --simulate=newer-firmware
check 2 '' --simulate=no-device
check 1 'Bootload is enabled' --simulate=never-returns
check 1 'Bootload is enabled\nApplication Version: 1.0' --simulate=crc-failure
check 0 'Bootload is enabled\nApplication Version: 1.0\nApplication Version: 1.2' --device-library "$simlib"
check 3 '' --device-library /nonexistent/libnothing.so
check 64 '' --simulate=unknown-scenario
exit $failed
