#!/bin/sh
# Builds every release artifact into dist/ and prints each one's name and
# size: the Debian packages tavrix-update and tavrix-update-gui (a release
# build of the Linux programs, packed by CPack) and, when the Windows packaging script is there, the Windows zips
# and MSIs, signed when TAVRIX_SIGN_PKCS12 and TAVRIX_SIGN_PASSWORD_FILE name
# a certificate (scripts/windows/sign.sh).
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh core qt libusb windows package
build=build/package

# Debian's hardening flags, as a Debian package build would use them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVRIX_WARNINGS_AS_ERRORS=ON \
    -DTAVRIX_BUILD_TESTS=OFF -DTAVRIX_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j"${TAVRIX_JOBS:-2}"
rm -f "$build"/tavrix-update_*.deb "$build"/tavrix-update-gui_*.deb
(cd "$build" && cpack -G DEB >/dev/null)

mkdir -p dist
rm -f dist/tavrix-update_*.deb dist/tavrix-update-gui_*.deb
cp "$build"/tavrix-update_*.deb "$build"/tavrix-update-gui_*.deb dist/

if [ -x scripts/windows/package.sh ]; then
    scripts/windows/package.sh
else
    echo "scripts/windows/package.sh is not there: no Windows zips or MSIs" >&2
fi

echo "=== artifacts in dist/"
for artifact in dist/*; do
    printf '%s  %s bytes\n' "$(basename "$artifact")" "$(stat -c %s "$artifact")"
done
