# One kernel-USB scenario, inside the guest: $scenario names it.
. "$(dirname "$0")/guest_lib.sh"
rm -f "$share"/flash* "$share"/*.log
# Desktops run udevd; the libusb layer must also work where none runs.
[ "${udev:-yes}" = yes ] && start_udevd
say "scenario $scenario (udevd: ${udev:-yes})"

case $scenario in
application-mode)
    # An older firmware in application mode: switched, programmed, restarted.
    plug 0 --version 1.0 || die "no gadget"
    update y
    expect_status 0
    unplug 0
    expect_flash 0
    ;;
bootloader-mode)
    plug 0 --mode bootloader || die "no gadget"
    update y
    expect_status 0
    unplug 0
    expect_flash 0
    ;;
late-reply)
    # A reply that misses the reply wait fails the run without a false
    # success; the device stays in its bootloader and the next run mends it.
    plug 0 --mode bootloader --late-page 20 || die "no gadget"
    update y
    expect_status 1
    unplug 0
    expect_flash not 0
    plug 0 || die "no gadget after the replug"
    update y
    expect_status 0
    unplug 0
    expect_flash 0
    ;;
unplug-replug)
    # The cable comes out in the middle of the programming: the run fails;
    # the replugged device comes up in its bootloader and a second run
    # recovers it.
    plug 0 --version 1.0 --unplug-page 40 || die "no gadget"
    update y
    expect_status 1
    unplug 0
    grep -q unplugged /run/device0.log || die "the run ended before the unplug"
    expect_flash not 0
    plug 0 || die "no gadget after the replug"
    grep -qx "$bootloader_serial" /run/ready0 || die "the replugged device is not in its bootloader"
    update y
    expect_status 0
    unplug 0
    expect_flash 0
    ;;
halted-endpoint)
    # The device halts its bulk IN endpoint once, mid-write: the host clears
    # the halt, the reply comes, and the update goes on to the end.
    plug 0 --mode bootloader --halt-page 40 || die "no gadget"
    update y
    grep -q "halted" /run/device0.log || die "the device never halted its endpoint"
    expect_status 0
    unplug 0
    expect_flash 0
    ;;
downgrade-declined)
    plug 0 --version 9.0 || die "no gadget"
    update n
    expect_status 1
    unplug 0
    expect_flash not 0
    ;;
permission-denied)
    # Without the udev rule the device node is root's: the updater, run as
    # an ordinary user, names the cause and exits with status 4.
    plug 0 --version 1.0 || die "no gadget"
    echo y | setpriv --reuid=65534 --regid=65534 --clear-groups "$tavrix_update" --console \
        >/run/update.log 2>&1
    status=$?
    cat /run/update.log
    expect_status 4
    unplug 0
    expect_flash not 0
    ;;
two-units)
    # Two units on two buses: --path picks one; the other stays as it was.
    plug 0 --version 1.0 || die "no gadget 0"
    plug 1 --version 1.0 || die "no gadget 1"
    path=$(cd /sys/bus/usb/devices && for d in 2-*; do [ -f "$d/serial" ] && echo "$d"; done | head -n1)
    update y --path "$path"
    expect_status 0
    unplug 0
    unplug 1
    expect_flash 1
    expect_flash not 0
    ;;
four-units)
    # Four units on four UDCs, all with the same serial in both modes as
    # the real device has: each one found by its port alone and updated in
    # turn; each restarts on its own port.
    for unit in 0 1 2 3; do
        plug $unit --version 1.0 || die "no gadget $unit"
    done
    for unit in 0 1 2 3; do
        update y --path "$(port_of $unit)"
        expect_status 0
        wait_until 60 restarted $unit || die "unit $unit did not come back after its restart"
        for other in 0 1 2 3; do
            [ $other -gt $unit ] && [ "$(grep -c "bind as" /run/device$other.log)" != 1 ] \
                && die "unit $other left the bus while unit $unit was updated"
        done
    done
    for unit in 0 1 2 3; do
        unplug $unit
        expect_flash $unit
    done
    ;;
*)
    die "unknown scenario $scenario"
    ;;
esac
say "PASSED"
