#!/bin/sh
# Boots the kernel-USB guest and runs one script in it, as root, with the
# host's root as its own (read-only) and SHARE writable at the same path.
# The guest's exit status becomes ours; a guest that outlives LIMIT seconds
# is stopped and fails, and so does one whose console shows a fatal error.
# TAVRIX_GUEST_MEMORY_MB sets its memory (1024); TAVRIX_GUEST_ACCEL chooses
# the accelerator (guest_accelerator.sh says how).
# NAME=VALUE words after LIMIT reach the script as its environment.
#   run_guest.sh PREPARED SHARE SCRIPT UDCS LIMIT [NAME=VALUE...]
prepared=$1 share=$2 script=$3 udcs=$4 limit=$5
shift 5
mkdir -p "$share" || exit 1
# The accelerator: guest_accelerator.sh chooses it, unless the caller (that
# script's own probe) names QEMU's -accel argument in TAVRIX_GUEST_QEMU_ACCEL.
accel=${TAVRIX_GUEST_QEMU_ACCEL:-}
if [ -z "$accel" ]; then
    accel=$("$(dirname "$0")/guest_accelerator.sh" "$prepared") || exit 1
fi
console=$share.console.log
: > "$console"
setsid timeout --kill-after=10 "$limit" "${TAVRIX_GUEST_QEMU:-qemu-system-x86_64}" -accel $accel -smp 1 \
    -m "${TAVRIX_GUEST_MEMORY_MB:-1024}" \
    -nographic -no-reboot -kernel "$prepared/vmlinux" -initrd "$prepared/initramfs.cpio.gz" \
    -append "console=ttyS0 quiet panic=-1 script=$script share=$share udcs=$udcs $*" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$share,mount_tag=share,security_model=none,multidevs=remap" \
    -nic none </dev/null > "$console" 2>&1 &
guest=$!
# A guest that died keeps QEMU running (KVM's emulation failures leave it
# stopped, not ended): stop it at its first fatal line rather than at the
# time limit. QEMU runs in a session of its own, so the whole of it goes.
fatal='KVM internal error|emulation failure|Kernel panic'
died=""
while kill -0 "$guest" 2>/dev/null; do
    died=$(tr -d '\r' < "$console" | grep -m1 -E "$fatal")
    if [ -n "$died" ]; then
        kill -s TERM -- "-$guest" 2>/dev/null
        tries=0
        while kill -0 "$guest" 2>/dev/null && [ "$tries" -lt 20 ]; do
            sleep 0.5
            tries=$((tries + 1))
        done
        kill -s KILL -- "-$guest" 2>/dev/null
        break
    fi
    sleep 0.5
done
wait "$guest"
qemu_status=$?
[ -n "$died" ] || died=$(tr -d '\r' < "$console" | grep -m1 -E "$fatal")
tr -d '\r' < "$console"
if [ -n "$died" ]; then
    echo "the guest died: $died" >&2
    exit 1
fi
status=$(tr -d '\r' < "$console" | sed -n 's/^kernel-usb-guest-status=\([0-9]*\)$/\1/p' | tail -n1)
if [ -z "$status" ]; then
    echo "the guest ended without a status (qemu exit $qemu_status; 124 is the time limit)" >&2
    exit 1
fi
exit "$status"
