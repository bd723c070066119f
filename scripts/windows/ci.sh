#!/bin/bash
# CI for the Windows program: installs the cross compiler, Wine and the GUI
# test tools (when missing), cross-builds the whole tree with the mingw
# preset, and runs every test under Wine on a virtual X server: the core
# suite, the Windows layer's tests and the end-to-end GUI test.
# Screenshots of the GUI test stay in build/mingw/gui-screenshots.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/windows/wine_env.sh

packages=(cmake make googletest g++-mingw-w64-x86-64 wine64 wine xvfb xdotool imagemagick
    fonts-wine tesseract-ocr tesseract-ocr-eng)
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

# Wine needs the X server before its first process, and the build runs a
# cross-built tool through Wine.
tavrix_start_xvfb
echo "X server on $DISPLAY; Wine prefix $WINEPREFIX"
tavrix_ensure_wine_prefix
tavrix_start_wineserver

cmake --preset mingw
cmake --build --preset mingw
ctest --preset mingw
