#!/bin/bash
# CI for the Windows programs: installs the cross compilers, Wine and the GUI
# test tools (when missing); fetches SQLite and cpp-httplib from Debian's
# source packages (debian_sources.sh); cross-builds the whole tree with the x86-64
# Release preset and runs every test under Wine on a virtual X server (the
# core suite, the Windows layer's tests and the end-to-end GUI test); then
# builds the program and the simulated DLLs with the i686 Release preset,
# which cannot run here (x86-guest-test.sh runs it in a QEMU guest), and
# checks both programs statically; last, it installs, upgrades and removes
# the MSIs of both under Wine (msi_wine_test.sh). Prints the time of each
# stage.
# Screenshots of the GUI test stay in build/mingw-release/gui-screenshots.
set -euo pipefail
cd "$(dirname "$0")/../.."
export TAVRIX_MINGW_BUILD=$PWD/build/mingw-release
source scripts/windows/wine_env.sh

packages=(cmake make g++ googletest g++-mingw-w64-x86-64 g++-mingw-w64-i686 file wine64 wine xvfb
    xdotool imagemagick fonts-wine tesseract-ocr tesseract-ocr-eng wixl msitools
    dpkg-dev tcl curl)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cleanup() {
    tavrix_stop_wineserver
    tavrix_stop_xvfb
}
trap cleanup EXIT

# Wine needs the X server before its first process.
tavrix_start_xvfb
echo "X server on $DISPLAY; Wine prefix $WINEPREFIX"
tavrix_ensure_wine_prefix
tavrix_start_wineserver

# SQLite and cpp-httplib from Debian's source packages, kept in build/ for
# both presets (a folder already made is kept).
started=$SECONDS
bash scripts/windows/debian_sources.sh build/debian-sources
echo "Debian sources: $((SECONDS - started)) s"

started=$SECONDS
cmake --preset mingw-release
cmake --build --preset mingw-release
ctest --preset mingw-release
bash scripts/windows/check_binaries.sh x64 build/mingw-release
echo "x86-64 Release build and tests: $((SECONDS - started)) s"

# The 32-bit build needs no Wine: its build-time tool is built for this
# machine, and its programs are checked without running them.
started=$SECONDS
cmake --preset mingw-i686-release
# The programs and the two simulated DLLs: what the static checks look at.
cmake --build --preset mingw-i686-release --target TavrixUpdate tavrix-update hostlink_sim tavrix-sim
bash scripts/windows/check_binaries.sh x86 build/mingw-i686-release
echo "i686 Release build and static checks: $((SECONDS - started)) s"

# The installers: made from both builds, installed, upgraded and removed in
# a Wine prefix of their own, bounded in time.
started=$SECONDS
timeout 300 bash scripts/windows/msi_wine_test.sh build/mingw-release build/mingw-i686-release
echo "MSI install, upgrade and removal under Wine: $((SECONDS - started)) s"
