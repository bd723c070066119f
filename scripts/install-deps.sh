#!/bin/sh
# Installs the Debian packages a build needs, only those missing.
# Usage: scripts/install-deps.sh [core] [qt] [libusb] [windows] [fuzz] [kernelusb] [x86guest]
# (no argument: everything)
set -e
groups=${*:-core qt libusb windows fuzz kernelusb x86guest}
packages=""
for group in $groups; do
    case $group in
        # libsystemd-dev: sd-bus, through which the inhibitor asks logind.
        # libsqlite3-dev: the record of every update; libssl-dev: its image's SHA-256.
        # libcpp-httplib-dev: the station's page; curl, chromium, tesseract-ocr and
        # imagemagick: its tests over HTTP and in a headless browser.
        # libncurses-dev: terminfo, for the station's table.
        # libpq-dev: the line's shared record on PostgreSQL; postgresql: the
        # server its tests start (they skip without it, so CI installs it).
        core) packages="$packages cmake g++ make pkg-config libgtest-dev libcli11-dev nlohmann-json3-dev libsystemd-dev libsqlite3-dev libssl-dev libcpp-httplib-dev libncurses-dev libpq-dev postgresql python3 python3-intelhex groff-base bsdextrautils curl chromium tesseract-ocr tesseract-ocr-eng imagemagick" ;;
        # dbus and python3-dbusmock: the logind stand-in the inhibitor's tests talk to.
        qt) packages="$packages qt6-base-dev libxcb1-dev xvfb xauth xdotool desktop-file-utils imagemagick dbus python3-dbusmock" ;;
        libusb) packages="$packages libusb-1.0-0-dev libumockdev-dev umockdev" ;;
        # wixl and msitools: the MSIs, which the Windows CI installs under Wine.
        windows) packages="$packages g++-mingw-w64-x86-64 g++-mingw-w64-i686 file zip wine64 wine fonts-wine xvfb xdotool imagemagick tesseract-ocr tesseract-ocr-eng wixl msitools dpkg-dev tcl curl" ;;
        fuzz) packages="$packages clang libclang-rt-14-dev" ;;
        # The kernel-USB guest: QEMU, its init, module tools, initramfs, udevd.
        kernelusb) packages="$packages qemu-system-x86 busybox-static kmod cpio udev xz-utils" ;;
        # The 32-bit Wine root of the x86 guest stage, beside the guest's own.
        x86guest) packages="$packages debootstrap" ;;
        # Named only by scripts/package.sh and its check.
        # wixl and msitools build the MSIs; osslsigncode and openssl sign them.
        package) packages="$packages dpkg-dev file fakeroot lintian appstream debootstrap unzip wixl msitools osslsigncode openssl" ;;
        *) echo "unknown package group: $group" >&2; exit 2 ;;
    esac
done
missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
        || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "Installing:$missing"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
