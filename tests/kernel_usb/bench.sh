# The kernel-USB bench, inside the guest: round trips through bare libusb
# and through our layer on one echoing gadget, then a full update from the
# bootloader beside the device's own service time. Prints figures only.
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
