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
slow-udev)
    # A loaded machine: udevd announces each of the family's devices 2.5 s
    # after the kernel bound it, so the unit back in its bootloader is not
    # yet listed when the run looks for it; the layer waits for it.
    printf 'ACTION=="add", SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="%04x", ATTR{idProduct}=="%04x", RUN+="/bin/sleep 2.5"\n' \
        "$vendor_id" "$product_id" > /etc/udev/rules.d/50-slow.rules
    "$udevadm" control --reload
    plug 0 --version 1.0 || die "no gadget"
    udevadm_settle
    update y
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
station-all)
    # Four units updated at once by --all; each reported done on its own port.
    for unit in 0 1 2 3; do
        plug $unit --version 1.0 || die "no gadget $unit"
    done
    station_run --all
    expect_status 0
    expect_ports done 1-1 2-1 3-1 4-1
    expect_ports failed
    [ "$(grep '"state":"done"' /run/station.log | grep -c '"from":"1.0","to":"1.2","result":"updated"')" = 4 ] \
        || die "the done lines do not all say 1.0 to 1.2, updated"
    grep -q '"summary":{"units":4,"updated":4,"not_updated":0}' /run/station.log \
        || die "no summary of four units updated"
    for unit in 0 1 2 3; do
        unplug $unit
        expect_flash $unit
    done
    ;;
station-unplug)
    # One of four units is unplugged mid-write: it alone fails, with its
    # port; the other three are updated; the run says not all were.
    for unit in 0 1 3; do
        plug $unit --version 1.0 || die "no gadget $unit"
    done
    plug 2 --version 1.0 --unplug-page 30 || die "no gadget 2"
    station_run --all
    expect_status 1
    grep -q unplugged /run/device2.log || die "the run ended before the unplug"
    expect_ports done 1-1 2-1 4-1
    expect_ports failed 3-1
    grep '"state":"failed"' /run/station.log | grep -q '"result":"not updated","reason":"[^"]' \
        || die "the failed line gives no reason"
    grep -q '"summary":{"units":4,"updated":3,"not_updated":1}' /run/station.log \
        || die "no summary of three units updated and one not"
    for unit in 0 1 2 3; do
        unplug $unit
    done
    expect_flash 0
    expect_flash 1
    expect_flash not 2
    expect_flash 3
    ;;
station-watch)
    # The station updates each unit as it appears, a late one too, and
    # never a unit again that comes back from its restart; SIGTERM ends it.
    plug 0 --version 1.0 || die "no gadget 0"
    plug 1 --version 1.0 || die "no gadget 1"
    station_start --station
    first_two_done() { reached 1-1 done && reached 2-1 done; }
    wait_until 900 first_two_done || die "the first two units were not updated"
    wait_until 60 restarted 0 || die "unit 0 did not come back after its restart"
    wait_until 60 restarted 1 || die "unit 1 did not come back after its restart"
    plug 2 --version 1.0 || die "no gadget 2"
    wait_until 900 reached 3-1 done || die "the late unit was not updated"
    wait_until 60 restarted 2 || die "unit 2 did not come back after its restart"
    # Time enough for the station to take a unit that came back, were it to.
    sleep 10
    station_stop
    expect_status 0
    expect_ports switching 1-1 2-1 3-1
    expect_ports done 1-1 2-1 3-1
    expect_ports failed
    for unit in 0 1 2; do
        unplug $unit
        expect_flash $unit
    done
    ;;
*)
    die "unknown scenario $scenario"
    ;;
esac
say "PASSED"
