#!/bin/bash
# Puts what a Windows zip and MSI carry into a folder:
#   stage.sh BUILD_DIR x64|x86 VERSION FOLDER
# the programs of BUILD_DIR/bin (TavrixUpdate.exe and, when the build made
# it, tavrix-update.exe), README.txt from scripts/windows/README.txt, and
# LICENSE and NOTICE from the top of the tree, all text with CR LF line
# ends. Prints the programs' paths, one a line, for signing.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -ne 4 ]; then
    echo "usage: stage.sh BUILD_DIR x64|x86 VERSION FOLDER" >&2
    exit 64
fi
build=$1 arch=$2 version=$3 folder=$4
for file in LICENSE NOTICE; do
    if [ ! -f "$source_dir/$file" ]; then
        echo "stage.sh: $file is missing at the top of the source tree; it goes in every package" >&2
        exit 1
    fi
done
[ -f "$build/bin/TavrixUpdate.exe" ] || { echo "stage.sh: $build/bin/TavrixUpdate.exe is not built" >&2; exit 1; }
mkdir -p "$folder"
for program in TavrixUpdate.exe tavrix-update.exe; do
    if [ -f "$build/bin/$program" ]; then
        cp "$build/bin/$program" "$folder/"
        echo "$folder/$program"
    fi
done
# Windows line ends, so that Notepad of any age shows the lines.
sed -e "s/@VERSION@/$version/g" -e "s/@ARCH@/$arch/g" -e 's/\r\?$/\r/' \
    "$source_dir/scripts/windows/README.txt" >"$folder/README.txt"
for file in LICENSE NOTICE; do
    sed 's/\r\?$/\r/' "$source_dir/$file" >"$folder/$file"
done
