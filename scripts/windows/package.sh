#!/bin/bash
# Builds the Windows programs with both release presets and writes, for x64
# and x86:
#   dist/TavrixUpdate-<version>-windows-<arch>.zip
#   dist/TavrixUpdate-<version>-<arch>.msi
# The zip holds, in a folder of its own name, the programs (the window
# TavrixUpdate.exe and, when the build makes it, the console program
# tavrix-update.exe), README.txt, LICENSE and NOTICE; the MSI installs the
# same (make_msi.sh). No hostlink.dll goes in: the device maker's DLL is not
# ours to ship, and the simulated one is for tests only.
# With a certificate (sign.sh: TAVRIX_SIGN_PKCS12, TAVRIX_SIGN_PASSWORD_FILE)
# the exes are signed before they are packed, and the MSIs once built;
# without one everything is built unsigned, and the script says so.
# Prints each artifact's name and size. Needs the mingw-w64 cross
# compilers, zip, wixl and msitools (and osslsigncode to sign); runs nothing
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$(pwd)
dist=${TAVRIX_DIST_DIR:-$source_dir/dist}

for tool in zip wixl msibuild; do
    command -v $tool >/dev/null || { echo "package.sh: $tool is not installed (apt-get install zip wixl msitools)" >&2; exit 1; }
done

mkdir -p "$dist"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# preset and the artifacts' architecture name
for pair in mingw-release:x64 mingw-i686-release:x86; do
    preset=${pair%%:*}
    arch=${pair##*:}
    build="$source_dir/build/$preset"
    cmake --preset "$preset" >/dev/null
    # The checks read the simulated DLLs too (which stay out of the zip).
    targets=(TavrixUpdate hostlink_sim tavrix-sim)
    # The console program, in the builds that have it.
    build_targets=$(cmake --build "$build" --target help)
    if grep -qx '\.\.\. tavrix-update' <<<"$build_targets"; then
        targets+=(tavrix-update)
    fi
    cmake --build "$build" --target "${targets[@]}" -j2 >/dev/null
    # The version is the project's, as CMake has it.
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    [ -n "$version" ] || { echo "package.sh: no project version in $build" >&2; exit 1; }
    bash scripts/windows/check_binaries.sh "$arch" "$build" >/dev/null

    name="TavrixUpdate-$version-windows-$arch"
    folder="$stage/$name"
    staged=$(bash scripts/windows/stage.sh "$build" "$arch" "$version" "$folder")
    mapfile -t programs <<<"$staged"
    bash scripts/windows/sign.sh "${programs[@]}"

    rm -f "$dist/$name.zip"
    (cd "$stage" && zip -q -X -r "$dist/$name.zip" "$name")
    listing=$(unzip -l "$dist/$name.zip")
    if grep -qi 'hostlink' <<<"$listing"; then
        echo "package.sh: $name.zip holds a hostlink DLL" >&2
        exit 1
    fi
    echo "$dist/$name.zip $(stat -c %s "$dist/$name.zip") bytes"

    msi="$dist/TavrixUpdate-$version-$arch.msi"
    bash scripts/windows/make_msi.sh "$arch" "$version" "$folder" "$msi"
    bash scripts/windows/sign.sh "$msi"
    echo "$msi $(stat -c %s "$msi") bytes"
done
if [ -z "${TAVRIX_SIGN_PKCS12:-}" ]; then
    echo "package.sh: the Windows exes and MSIs are unsigned; set TAVRIX_SIGN_PKCS12 and TAVRIX_SIGN_PASSWORD_FILE to sign them"
fi
