#!/bin/sh
# The station's user can open the units: the udev rule gives each family
# line's device to the group the unit runs in, with read and write for
# that group, and the unit neither hides the device nodes nor runs without
# that group.
# Usage: station_device_access.sh UNIT UDEV_RULES
set -u
unit=$1 rules=$2
fail() { echo "FAIL: $*"; exit 1; }

group=$(sed -n 's/^SupplementaryGroups=//p' "$unit")
[ -n "$group" ] || group=$(sed -n 's/^Group=//p' "$unit")
[ -n "$group" ] || fail "$(basename "$unit") names no group to run in"
if grep -q '^PrivateDevices=yes' "$unit"; then fail "PrivateDevices=yes hides /dev/bus/usb"; fi

lines=$(grep -v -e '^#' -e '^[[:space:]]*$' "$rules")
[ -n "$lines" ] || fail "$(basename "$rules") has no rule"
printf '%s\n' "$lines" | while IFS= read -r line; do
    case $line in *"GROUP=\"$group\""*) ;; *) fail "not for group $group: $line" ;; esac
    mode=$(printf '%s\n' "$line" | sed -n 's/.*MODE="\([0-7]*\)".*/\1/p')
    case $mode in
        ?6?|?7?|??6?|??7?) ;;
        *) fail "group $group may not read and write (MODE=\"$mode\"): $line" ;;
    esac
done || exit 1
echo "ok: group $group reads and writes the devices of $(basename "$rules")"
