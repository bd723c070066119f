#!/bin/sh
# Chooses how QEMU runs the guest kernel prepared in PREPARED, and prints
# QEMU's -accel argument on standard output and one line naming it and why
# on standard error.
#   guest_accelerator.sh PREPARED
# TAVRIX_GUEST_ACCEL:
#   auto (default)  KVM only once a short boot under KVM has reached the
#                   guest's init; otherwise TCG with an instruction clock.
#   kvm             KVM, or a failure at once when KVM cannot boot the guest.
#   tcg             TCG with an instruction clock.
# TAVRIX_GUEST_TIMING=strict (the scenarios whose reply waits are the test)
# makes auto take TCG without a probe: under KVM the guest's clock is real
# time, and a loaded host would stretch a 100 ms reply wait past its limit.
# The probe's result is kept in PREPARED/accelerator, so a tree boots at
# most once for it. TAVRIX_KVM_DEVICE and TAVRIX_GUEST_QEMU (used by
# run_guest.sh) stand in for /dev/kvm and QEMU in this script's own test;
# TAVRIX_GUEST_PROBE_LIMIT is the probe's time limit in seconds (20).
prepared=$1
[ -n "$prepared" ] || { echo "usage: guest_accelerator.sh PREPARED" >&2; exit 64; }
here=$(cd "$(dirname "$0")" && pwd)
# Under emulation the guest's clock counts executed instructions (one per
# nanosecond; idle time skips ahead), so the updater's reply waits measure
# the guest's own work, never how busy the host is.
tcg="tcg -icount shift=0,sleep=off"
kvm_device=${TAVRIX_KVM_DEVICE:-/dev/kvm}
wanted=${TAVRIX_GUEST_ACCEL:-auto}

choose() { # ACCEL WHY
    echo "guest accelerator: $2" >&2
    echo "$1"
    exit 0
}

# Boots the guest under KVM with an empty script; prints "ok SECONDS" or
# "failed REASON". Two stages (or two tests) may ask at once: one probes,
# the other waits for its result.
probe_kvm() {
    cache=$prepared/accelerator
    (
        flock 9
        if [ ! -s "$cache" ]; then
            share=$prepared/accelerator-probe
            limit=${TAVRIX_GUEST_PROBE_LIMIT:-20}
            started=$(date +%s)
            # The guest does not hold the lock: only this shell waits for it.
            output=$(TAVRIX_GUEST_QEMU_ACCEL=kvm "$here/run_guest.sh" "$prepared" "$share" \
                /dev/null 1 "$limit" 2>&1 9>&-)
            status=$?
            seconds=$(( $(date +%s) - started ))
            if [ "$status" -eq 0 ]; then
                echo "ok $seconds" > "$cache"
            else
                reason=$(printf '%s\n' "$output" | sed -n 's/^the guest died: //p' | head -n1)
                [ -n "$reason" ] || reason="no boot to init within $limit s"
                echo "failed $reason" > "$cache"
            fi
            rm -rf "$share" "$share.console.log"
        fi
        cat "$cache"
    ) 9>>"$prepared/accelerator.lock"
}

case $wanted in
    tcg) choose "$tcg" "tcg (TAVRIX_GUEST_ACCEL=tcg)" ;;
    kvm | auto) ;;
    *) echo "guest accelerator: unknown TAVRIX_GUEST_ACCEL=$wanted (auto, kvm or tcg)" >&2; exit 64 ;;
esac
if [ ! -w "$kvm_device" ]; then
    [ "$wanted" = kvm ] && { echo "guest accelerator: kvm asked for, but $kvm_device is not writable" >&2; exit 1; }
    choose "$tcg" "tcg (no writable $kvm_device)"
fi
if [ "$wanted" = auto ] && [ "${TAVRIX_GUEST_TIMING:-}" = strict ]; then
    choose "$tcg" "tcg (reply waits timed: the guest's clock counts instructions, whatever the host's load)"
fi
if [ ! -f "$prepared/vmlinux" ] && [ -z "${TAVRIX_GUEST_QEMU:-}" ]; then
    result="failed the guest kernel is not prepared yet"
else
    result=$(probe_kvm)
fi
case $result in
    "ok "*) choose kvm "kvm (probe booted the guest in ${result#ok } s)" ;;
esac
reason=${result#failed }
if [ "$wanted" = kvm ]; then
    echo "guest accelerator: kvm cannot boot the guest: $reason" >&2
    exit 1
fi
choose "$tcg" "tcg (kvm probe failed: $reason)"
