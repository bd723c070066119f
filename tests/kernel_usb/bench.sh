# The kernel-USB bench, inside the guest: round trips through bare libusb
# and through our layer on one echoing gadget, then a full update from the
# bootloader beside the device's own service time, then --all on one unit
# alone and on four at once. Prints figures only.
. "$(dirname "$0")/guest_lib.sh"
rm -f "$share"/flash*
plug 0 --echo || die "no gadget"
"$kernel_usb_bench" "${rounds:-2000}" || die "the bench failed"
unplug 0
rm -f "$share"/flash*
plug 0 --mode bootloader || die "no gadget"
begin=$(date +%s%N)
update y
end=$(date +%s%N)
expect_status 0
unplug 0
say "full update from the bootloader: $(( (end - begin) / 1000000 )) ms wall"
grep "service time" /run/device0.log

# --all on UNITS fresh units in application mode 1.0; sets $wall and $cpu
# (milliseconds; the CPU of the station and every child it ran).
update_all() {
    rm -f "$share"/flash*
    last=$(($1 - 1))
    for unit in $(seq 0 $last); do
        plug "$unit" --version 1.0 || die "no gadget $unit"
    done
    set -- $("$kernel_usb_bench" time /run/station.log "$tavrix_update" --all --json)
    wall=$1 cpu=$2
    [ "$3" = 0 ] || { cat /run/station.log; die "--all exited with $3"; }
    for unit in $(seq 0 $last); do
        unplug "$unit"
    done
}
update_all 1
wall_one=$wall cpu_one=$cpu
update_all 4
say "--all, one unit alone: $wall_one ms wall; CPU $cpu_one ms per unit"
say "--all, four units at once: $wall ms wall," \
    "$(awk "BEGIN { printf \"%.2f\", $wall / $wall_one }") times one unit alone;" \
    "CPU $((cpu / 4)) ms per unit"
