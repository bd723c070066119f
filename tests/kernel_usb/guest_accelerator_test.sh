#!/bin/sh
# The guest's accelerator choice and the fatal-line stop, against a stand-in
# QEMU: one whose KVM fails the way a nested KVM does (the internal error,
# then a QEMU that never ends), one whose guest panics, and one that boots.
# Every limit is minutes long, so a choice made "in seconds" is one that did
# not wait for a limit, however busy the machine.
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The stand-in: its behaviour under KVM and under TCG comes from the
# environment; every start is logged.
cat > "$work/qemu" <<'EOF'
#!/bin/sh
echo "$*" >> "$FAKE_QEMU_LOG"
echo $$ >> "$FAKE_QEMU_PIDS"
case " $* " in
    *" -accel kvm "*) behaviour=$FAKE_QEMU_KVM ;;
    *) behaviour=$FAKE_QEMU_TCG ;;
esac
case $behaviour in
    boots) echo "kernel-usb-guest-status=0" ;;
    kvm-error)
        echo "KVM internal error. Suberror: 1"
        echo "emulation failure"
        exec sleep 600 ;;
    panic)
        echo "Kernel panic - not syncing: Attempted to kill init!"
        exec sleep 600 ;;
esac
EOF
chmod +x "$work/qemu"
: > "$work/kvm"
export TAVRIX_GUEST_QEMU="$work/qemu" TAVRIX_KVM_DEVICE="$work/kvm" FAKE_QEMU_LOG="$work/starts"
export FAKE_QEMU_PIDS="$work/pids"
export TAVRIX_GUEST_PROBE_LIMIT=300 FAKE_QEMU_TCG=boots

# choose NAME ACCEL KVM-BEHAVIOUR: runs the choice in a fresh tree; sets
# $accel, $why, $status, $seconds and $starts.
choose() {
    prepared=$work/$1
    rm -rf "$prepared" "$work/starts"
    mkdir -p "$prepared"
    : > "$work/starts"
    started=$(date +%s)
    accel=$(TAVRIX_GUEST_ACCEL=$2 FAKE_QEMU_KVM=$3 "$here/guest_accelerator.sh" "$prepared" 2> "$work/why")
    status=$?
    seconds=$(( $(date +%s) - started ))
    why=$(cat "$work/why")
    starts=$(wc -l < "$work/starts")
}

choose auto-failing auto kvm-error
case $accel in tcg*) ;; *) fail "auto with a failing KVM chose '$accel'" ;; esac
echo "$why" | grep -q "guest accelerator: tcg (kvm probe failed: KVM internal error" \
    || fail "auto with a failing KVM said: $why"
[ "$seconds" -lt 150 ] || fail "auto waited $seconds s for a KVM that had already failed"
# The result is kept: a second choice in the same tree boots nothing, and
# answers at once (the failed guest left nothing holding the probe's lock).
started=$(date +%s)
accel=$(TAVRIX_GUEST_ACCEL=auto FAKE_QEMU_KVM=kvm-error "$here/guest_accelerator.sh" "$prepared" 2>/dev/null)
seconds=$(( $(date +%s) - started ))
[ "$(wc -l < "$work/starts")" -eq 1 ] || fail "the probe ran again: $(cat "$work/starts")"
[ "$seconds" -lt 150 ] || fail "the kept result took $seconds s"
case $accel in tcg*) ;; *) fail "the kept probe result chose '$accel'" ;; esac

choose kvm-failing kvm kvm-error
[ "$status" -ne 0 ] || fail "kvm with a failing KVM succeeded with '$accel'"
echo "$why" | grep -q "kvm cannot boot the guest: KVM internal error" \
    || fail "kvm with a failing KVM said: $why"
[ "$seconds" -lt 150 ] || fail "kvm took $seconds s to fail"

choose auto-booting auto boots
[ "$accel" = kvm ] || fail "auto with a working KVM chose '$accel' ($why)"
choose kvm-booting kvm boots
[ "$accel" = kvm ] || fail "kvm with a working KVM chose '$accel' ($why)"

choose strict auto boots
accel=$(TAVRIX_GUEST_TIMING=strict TAVRIX_GUEST_ACCEL=auto FAKE_QEMU_KVM=boots \
    "$here/guest_accelerator.sh" "$work/strict" 2>/dev/null)
case $accel in tcg*) ;; *) fail "a timed scenario chose '$accel'" ;; esac

rm -f "$work/kvm-missing"
accel=$(TAVRIX_KVM_DEVICE=$work/kvm-missing "$here/guest_accelerator.sh" "$work/strict" 2>/dev/null)
case $accel in tcg*) ;; *) fail "no KVM device chose '$accel'" ;; esac
TAVRIX_KVM_DEVICE=$work/kvm-missing TAVRIX_GUEST_ACCEL=kvm "$here/guest_accelerator.sh" "$work/strict" \
    >/dev/null 2>&1 && fail "kvm without a KVM device succeeded"

# A guest that panics fails at once with the panic's line, not at its limit.
started=$(date +%s)
TAVRIX_GUEST_ACCEL=tcg FAKE_QEMU_TCG=panic "$here/run_guest.sh" "$work/panic" "$work/panic/share" \
    /dev/null 1 300 > "$work/panic.out" 2>&1
status=$?
seconds=$(( $(date +%s) - started ))
[ "$status" -ne 0 ] || fail "a panicking guest passed"
grep -q "the guest died: Kernel panic - not syncing" "$work/panic.out" \
    || fail "a panicking guest said: $(cat "$work/panic.out")"
[ "$seconds" -lt 150 ] || fail "a panicking guest was stopped after $seconds s"
# And a guest that ends well passes with its status.
TAVRIX_GUEST_ACCEL=tcg "$here/run_guest.sh" "$work/fine" "$work/fine/share" /dev/null 1 300 \
    > "$work/fine.out" 2>&1 || fail "a guest that ended well failed: $(cat "$work/fine.out")"

# Nothing a stopped guest started outlives it.
for pid in $(cat "$work/pids"); do
    kill -0 "$pid" 2>/dev/null && { fail "a stand-in QEMU outlived its guest (pid $pid)"; kill -KILL "$pid"; }
done

[ "$failures" -eq 0 ] && echo "guest accelerator: all cases passed"
exit "$failures"
