#!/bin/sh
# systemd-analyze verify finds nothing to say about the station's unit: run
# on a copy whose ExecStart names the start in the source tree and the
# program this build made (verify checks that the start exists and is
# executable), with this build's man page on MANPATH
# for its Documentation= line (when man is installed). The unit runs as a dynamic user, which verify
# does not need to exist. Exit 77 (skipped) without systemd-analyze.
# Usage: station_unit_verify.sh UNIT START PROGRAM MAN_PAGE
set -u
unit=$1 start=$2 program=$3 man_page=$4
case $program in /*) ;; *) program=$PWD/$program ;; esac
case $start in /*) ;; *) start=$PWD/$start ;; esac
command -v systemd-analyze >/dev/null 2>&1 || { echo "systemd-analyze is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=$(basename "$unit")
sed -e "s|^ExecStart=/usr/libexec/tavrix-update/tavrix-station-start |ExecStart=$start |" \
    -e "/^ExecStart=/s| /usr/bin/tavrix-update | $program |" "$unit" >"$work/$name"
grep -q "^ExecStart=$start [^ ]* $program " "$work/$name" \
    || { echo "FAIL: $name does not start /usr/bin/tavrix-update through its start"; exit 1; }
mkdir -p "$work/man/man1"
cp "$man_page" "$work/man/man1/"

# Without man-db there is nothing to look the page up with.
man_check=--man=yes
command -v man >/dev/null 2>&1 || { man_check=--man=no; echo "man is not installed: Documentation= not checked"; }

# A warning (an unknown key, a bad value) leaves the exit status 0 but is
# printed: any output fails the test.
output=$(cd "$work" && MANPATH="$work/man" systemd-analyze verify $man_check "$work/$name" 2>&1)
status=$?
if [ $status -ne 0 ] || [ -n "$output" ]; then
    echo "FAIL: systemd-analyze verify $name: exit $status"
    echo "$output"
    exit 1
fi
echo "ok: systemd-analyze verify $name"
