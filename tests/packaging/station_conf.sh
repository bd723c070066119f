#!/bin/sh
# The station's settings, read as the service reads them: the unit's own
# ExecStart line, with the start, the settings file and the program of this
# build in place of the installed ones, and --all over the simulated station
# in place of --station. Each bad setting ends the start with one line on
# standard error (the journal) and exit status 78, before any unit is
# touched (nothing on standard output); good settings reach the units.
# Usage: station_conf.sh UNIT START PROGRAM SHIPPED_CONF TEST_DATA FIRMWARE_HEX
set -u
unit=$1 start=$2 program=$3 shipped=$4 data=$5 firmware=$6
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ "$(printf '%s\n' "$exec_start" | wc -l)" = 1 ] || { echo "FAIL: not one ExecStart line"; exit 1; }
conf=$work/station.conf
command=$(printf '%s\n' "$exec_start" | sed \
    -e "s|^/usr/libexec/tavrix-update/tavrix-station-start |$start |" \
    -e "s| /etc/tavrix-update/station.conf | $conf |" \
    -e "s| /usr/bin/tavrix-update | $program |" \
    -e "s| --station | --all --simulate=station |")
case $command in
    "$start $conf $program --all --simulate=station --json") ;;
    *) echo "FAIL: ExecStart is not the start with the settings file and the program: $exec_start"; exit 1 ;;
esac
# The line has no quoting: systemd and sh split it alike.
run() { $command </dev/null >"$work/out" 2>"$work/err"; }

mkdir "$work/images"
cp "$firmware" "$work/images/good.hex"
cp "$data/bad-checksum.hex" "$work/images/bad.hex"
cp "$data/image-0x83-v3.4.hex" "$work/images/other-device.hex"

# settings | the one line on standard error, after "tavrix-station: $conf:"
while IFS='|' read -r settings want; do
    printf '%b\n' "$settings" | sed "s|@|$work/images/|g" >"$conf"
    run
    status=$?
    want="tavrix-station: $conf:$want"
    if [ $status != 78 ] || [ "$(cat "$work/err")" != "$want" ] || [ -s "$work/out" ]; then
        fail "$settings -> status $status (want 78), standard error:"; cat "$work/err"
        echo "standard output:"; cat "$work/out"
    else
        echo "ok: $settings"
    fi
done <<CASES
image = @missing.hex|1: image: $work/images/missing.hex: no such file
# the image\n\n  image=@bad.hex  |3: image: $work/images/bad.hex: refused: line 2: record checksum does not add up to 0
image = images/good.hex|1: image: images/good.hex: not an absolute path
ports = 1-1 1-x|1: ports: 1-x is not a USB port path (bus-port.port…, e.g. 1-2.4)
ports = 1-1\nimage =\nports = 1-2|3: ports: set twice (line 1)
port = 1-1|1: port: no such setting (the comments in station.conf name each one)
image /good.hex|1: image /good.hex: not a setting (name = value)
station_name = a\nstation_name = b|2: station_name: set twice (line 1)
record = updates.sqlite|1: record: updates.sqlite: neither off, an absolute path nor a postgresql:// address
record = off\nrecord_password_file = /etc/passwd|2: record_password_file: only for a record = postgresql://… address
record = postgresql://db/line\nrecord_password_file = line.pgpass|2: record_password_file: line.pgpass: the service's user may not read it (load it as a credential: LoadCredential=line.pgpass:/etc/tavrix-update/line.pgpass)
CASES

# The page's address is the program's to check: one that cannot be served
# ends the start with the program's message and 64, before any unit is
# touched (an address in use is the page's own test).
printf 'station_name = bench B\npage = 127.0.0.1:99999\n' >"$conf"
run
status=$?
if [ $status != 64 ] || [ -s "$work/out" ] || ! head -n 1 "$work/err" | grep -q "'127.0.0.1:99999'"; then
    fail "page = 127.0.0.1:99999 -> status $status (want 64), standard error:"
    cat "$work/err" "$work/out"
else
    echo "ok: page = 127.0.0.1:99999"
fi

# The shipped file sets nothing: every port, the built-in image.
cp "$shipped" "$conf"
run
status=$?
grep -q '"summary":{"units":4,"updated":2,"not_updated":2}' "$work/out" && [ $status = 1 ] \
    || { fail "shipped settings -> status $status (want 1), standard output:"; cat "$work/out" "$work/err"; }

# The image and the ports named reach the units, and nothing else does.
printf '# a station of two\nimage = %s\nports = 1-1  1-4\n' "$work/images/good.hex" >"$conf"
run
status=$?
ports=$(grep -o '"port":"[^"]*"' "$work/out" | sort -u | tr '\n' ' ')
if [ $status != 0 ] || [ "$ports" != '"port":"1-1" "port":"1-4" ' ] \
    || ! grep -q '"summary":{"units":2,"updated":2,"not_updated":0}' "$work/out"; then
    fail "image and ports 1-1 1-4 -> status $status (want 0), standard output:"; cat "$work/out" "$work/err"
else
    echo "ok: image and ports 1-1 1-4"
fi
printf 'image = %s\nports = 1-3\n' "$work/images/other-device.hex" >"$conf"
run
status=$?
grep -q '"port":"1-3".*"to":"3.4","result":"not updated"' "$work/out" && [ $status = 1 ] \
    || { fail "an image for another device -> status $status (want 1), standard output:"; cat "$work/out" "$work/err"; }
[ $failed = 1 ] || echo "ok: the shipped settings, and an image for another device reaches the unit"

# The record: off writes none; a file named is where the units' rows go.
export XDG_STATE_HOME="$work/state"
printf 'ports = 1-1\nrecord = off\n' >"$conf"
run
[ $? = 0 ] && [ ! -e "$work/state" ] || fail "record = off still made a record"
printf 'ports = 1-1\nrecord = %s\n' "$work/line.sqlite" >"$conf"
run
if [ $? != 0 ] || ! "$program" --history --record "$work/line.sqlite" | grep -q ' 1-1 .*updated'; then
    fail "record = FILE has no row for 1-1"; cat "$work/out" "$work/err"
else
    echo "ok: record = off, and record = FILE"
fi
exit $failed
