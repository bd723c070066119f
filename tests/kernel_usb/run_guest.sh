#!/bin/sh
# Boots the kernel-USB guest and runs one script in it, as root, with the
# host's root as its own (read-only) and SHARE writable at the same path.
# The guest's exit status becomes ours; a guest that outlives LIMIT seconds
# is stopped and fails. TAVRIX_GUEST_MEMORY_MB sets its memory (1024).
# NAME=VALUE words after LIMIT reach the script as its environment.
#   run_guest.sh PREPARED SHARE SCRIPT UDCS LIMIT [NAME=VALUE...]
prepared=$1 share=$2 script=$3 udcs=$4 limit=$5
shift 5
mkdir -p "$share" || exit 1
# Under emulation the guest's clock counts executed instructions (one per
# nanosecond; idle time skips ahead), so the updater's reply waits measure
# the guest's own work, never how busy the host is. KVM runs in real time.
accel="tcg -icount shift=0,sleep=off"
[ -w /dev/kvm ] && accel=kvm
console=$share.console.log
timeout --kill-after=10 "$limit" qemu-system-x86_64 -accel $accel -smp 1 -m "${TAVRIX_GUEST_MEMORY_MB:-1024}" \
    -nographic -no-reboot -kernel "$prepared/vmlinux" -initrd "$prepared/initramfs.cpio.gz" \
    -append "console=ttyS0 quiet panic=-1 script=$script share=$share udcs=$udcs $*" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$share,mount_tag=share,security_model=none,multidevs=remap" \
    -nic none </dev/null > "$console" 2>&1
qemu_status=$?
tr -d '\r' < "$console"
status=$(tr -d '\r' < "$console" | sed -n 's/^kernel-usb-guest-status=\([0-9]*\)$/\1/p' | tail -n1)
if [ -z "$status" ]; then
    echo "the guest ended without a status (qemu exit $qemu_status; 124 is the time limit)" >&2
    exit 1
fi
exit "$status"
