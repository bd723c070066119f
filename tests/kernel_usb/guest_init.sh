#!/bin/sh
# init of the kernel-USB guest. The kernel hands unknown name=value words of
# its command line to init as environment: script (what to run, a path on the
# host), share (the writable build-tree folder) and udcs (how many dummy UDCs).
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
while read -r module; do
    case $module in
        dummy_hcd.ko) insmod "/lib/modules/$module" num="${udcs:-1}" ;;
        *) insmod "/lib/modules/$module" ;;
    esac
done < /lib/modules/order
options=trans=virtio,version=9p2000.L,msize=262144
# The host's root does not change under a test: the guest caches it freely.
mount -t 9p -o "$options,ro,cache=loose" hostroot /host
mount -t 9p -o "$options" share "/host$share"
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t configfs none /host/sys/kernel/config
mount -t devtmpfs dev /host/dev
mount -t tmpfs run /host/run
# A fresh /tmp, unless the tree under test lives in the host's /tmp (a CI
# clone often does): then that stays visible and scratch files go to /run.
scratch=/tmp
case "$script:$share" in
    /tmp/*|*:/tmp/*) scratch=/run/tmp; mkdir -p /host/run/tmp ;;
    *) mount -t tmpfs tmp /host/tmp ;;
esac
chroot /host /usr/bin/env PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=$scratch TMPDIR=$scratch \
    /bin/sh "$script"
echo "kernel-usb-guest-status=$?"
poweroff -f
