#!/bin/bash
# Builds TavrixUpdate.exe with both Windows release presets and writes
#   dist/TavrixUpdate-<version>-windows-x64.zip
#   dist/TavrixUpdate-<version>-windows-x86.zip
# each holding the exe, README.txt, LICENSE and NOTICE in a folder of the
# zip's name. No hostlink.dll goes in: the device maker's DLL is not ours to
# ship, and the simulated one is for tests only. Prints each zip's name and
# size. Needs the mingw-w64 cross compilers and zip; runs nothing under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$(pwd)
dist=${TAVRIX_DIST_DIR:-$source_dir/dist}

for file in LICENSE NOTICE; do
    if [ ! -f "$file" ]; then
        echo "package.sh: $file is missing at the top of the source tree; it goes in every zip" >&2
        exit 1
    fi
done
command -v zip >/dev/null || { echo "package.sh: zip is not installed (apt-get install zip)" >&2; exit 1; }

mkdir -p "$dist"
# preset and the zip's architecture name
for pair in mingw-release:x64 mingw-i686-release:x86; do
    preset=${pair%%:*}
    arch=${pair##*:}
    build="$source_dir/build/$preset"
    cmake --preset "$preset" >/dev/null
    # The checks read the simulated DLLs too (which stay out of the zip).
    cmake --build "$build" --target TavrixUpdate hostlink_sim tavrix-sim -j2 >/dev/null
    # The version is the project's, as CMake has it.
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    [ -n "$version" ] || { echo "package.sh: no project version in $build" >&2; exit 1; }
    bash scripts/windows/check_binaries.sh "$arch" "$build" >/dev/null

    name="TavrixUpdate-$version-windows-$arch"
    stage=$(mktemp -d)
    mkdir "$stage/$name"
    cp "$build/bin/TavrixUpdate.exe" LICENSE NOTICE "$stage/$name/"
    # Windows line ends, so that Notepad of any age shows the lines.
    sed -e "s/@VERSION@/$version/g" -e "s/@ARCH@/$arch/g" -e 's/$/\r/' \
        scripts/windows/README.txt >"$stage/$name/README.txt"
    for file in LICENSE NOTICE; do
        sed -i 's/\r\?$/\r/' "$stage/$name/$file"
    done
    rm -f "$dist/$name.zip"
    (cd "$stage" && zip -q -X -r "$dist/$name.zip" "$name")
    rm -rf "$stage"
    listing=$(unzip -l "$dist/$name.zip")
    if grep -qi 'hostlink' <<<"$listing"; then
        echo "package.sh: $name.zip holds a hostlink DLL" >&2
        exit 1
    fi
    echo "$dist/$name.zip $(stat -c %s "$dist/$name.zip") bytes"
done
