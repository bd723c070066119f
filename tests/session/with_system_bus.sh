#!/bin/sh
# with_system_bus.sh KIND COMMAND [ARGS...]: runs COMMAND with
# DBUS_SYSTEM_BUS_ADDRESS pointing at a private stand-in for the system bus.
# KIND: "logind" (a bus with python3-dbusmock's logind; its call log is named
# in TAVRIX_LOGIND_CALL_LOG), "no-logind" (a bus without it), "no-bus" (an
# address where nothing listens) or "silent-bus" (a socket that accepts and
# never answers). Exit 77 (a skip) without dbus-daemon or dbusmock.
set -u
kind=$1
shift
python=/usr/bin/python3

command -v dbus-daemon >/dev/null 2>&1 || { echo "dbus-daemon not installed"; exit 77; }
if [ "$kind" = logind ] && ! "$python" -c 'import dbusmock' 2>/dev/null; then
    echo "python3-dbusmock not installed"
    exit 77
fi

work=$(mktemp -d)
bus_pid=
mock_pid=
cleanup() {
    [ -n "$mock_pid" ] && kill "$mock_pid" 2>/dev/null
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

if [ "$kind" = silent-bus ]; then
    "$python" -c '
import socket, sys, time
server = socket.socket(socket.AF_UNIX)
server.bind(sys.argv[1])
# The kernel completes each connect; nobody ever reads or answers.
server.listen(64)
open(sys.argv[2], "w").close()
while True:
    time.sleep(60)
' "$work/silent" "$work/listening" &
    mock_pid=$!
    until [ -e "$work/listening" ]; do sleep 0.1; done
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/silent"
    "$@"
    exit $?
fi

if [ "$kind" = no-bus ]; then
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/nothing-listens-here"
    "$@"
    exit $?
fi

cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --fork --print-address=3 --print-pid=4 \
    3>"$work/address" 4>"$work/pid" || { echo "dbus-daemon did not start"; exit 1; }
bus_pid=$(cat "$work/pid")
DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$work/address")
export DBUS_SYSTEM_BUS_ADDRESS

if [ "$kind" = logind ]; then
    export TAVRIX_LOGIND_CALL_LOG="$work/logind-calls.log"
    "$python" -m dbusmock --system --template logind -l "$TAVRIX_LOGIND_CALL_LOG" \
        >"$work/mock.out" 2>&1 &
    mock_pid=$!
    # Ready once it answers; a busy machine may take a while to start Python.
    tries=0
    until dbus-send --system --print-reply --dest=org.freedesktop.login1 \
        /org/freedesktop/login1 org.freedesktop.login1.Manager.ListInhibitors >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ $tries -gt 600 ] || ! kill -0 "$mock_pid" 2>/dev/null; then
            echo "the logind stand-in did not come up:"
            cat "$work/mock.out"
            exit 1
        fi
        sleep 0.1
    done
fi

"$@"
status=$?
exit $status
