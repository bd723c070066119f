#!/bin/sh
# Prepares, once, what the kernel-USB guest boots: Debian's own kernel taken
# apart without installing it, the modules the gadget and the 9p root need,
# and a busybox initramfs. Everything lands in OUT; downloads stay cached.
#   prepare_guest.sh OUT
set -e
out=$1
[ -n "$out" ] || { echo "usage: prepare_guest.sh OUT" >&2; exit 64; }
mkdir -p "$out/downloads"
out=$(cd "$out" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$out/ready" ] && [ "$out/ready" -nt "$here/prepare_guest.sh" ] \
    && [ "$out/ready" -nt "$here/guest_init.sh" ] && exit 0
# A new kernel is probed anew for KVM (guest_accelerator.sh).
rm -f "$out/accelerator"

cd "$out/downloads"
image_package=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n1)
[ -n "$image_package" ] || { echo "no kernel package named by linux-image-amd64" >&2; exit 1; }
ls ${image_package}_*.deb >/dev/null 2>&1 || apt-get download "$image_package"
version=${image_package#linux-image-}

rm -rf "$out/kernel-tree" "$out/initramfs"
dpkg-deb -x ${image_package}_*.deb "$out/kernel-tree"
/sbin/depmod -b "$out/kernel-tree" "$version"

# vmlinuz is xz inside; QEMU boots the bare ELF directly and saves seconds
# of decompression under emulation on every boot.
/usr/bin/python3 - "$out/kernel-tree/boot/vmlinuz-$version" "$out/vmlinux" <<'PY'
import lzma, sys
data = open(sys.argv[1], 'rb').read()
start = data.find(b'\xfd7zXZ\x00')
if start < 0:
    sys.exit('no xz stream in ' + sys.argv[1])
elf = lzma.LZMADecompressor().decompress(data[start:])
if elf[:4] != b'\x7fELF':
    sys.exit('the xz stream holds no ELF image')
open(sys.argv[2], 'wb').write(elf)
PY

root=$out/initramfs
mkdir -p "$root/bin" "$root/lib/modules" "$root/proc" "$root/sys" "$root/dev" "$root/host"
cp /bin/busybox "$root/bin/busybox"
for tool in sh mount umount mkdir insmod poweroff chroot cat echo sleep ls; do
    ln -sf busybox "$root/bin/$tool"
done
: > "$root/lib/modules/order"
for module in virtio_pci 9pnet_virtio 9p dummy_hcd libcomposite usb_f_fs; do
    /sbin/modprobe -d "$out/kernel-tree" -S "$version" --show-depends "$module" \
        | sed -n 's/^insmod \([^ ]*\).*/\1/p'
done | awk '!seen[$0]++' | while read -r path; do
    name=$(basename "$path")
    case $name in
        *.xz) xz -dc "$path" > "$root/lib/modules/${name%.xz}"; name=${name%.xz} ;;
        *) cp "$path" "$root/lib/modules/$name" ;;
    esac
    echo "$name" >> "$root/lib/modules/order"
done
cp "$here/guest_init.sh" "$root/init"
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) > "$out/initramfs.cpio.gz"
touch "$out/ready"
