#!/bin/bash
# Static checks of a Windows build, for builds whose programs cannot run
# here (the 32-bit one) and as a guard for the 64-bit one:
#   - TavrixUpdate.exe is PE32 (x86) or PE32+ (x64);
#   - it and tavrix-update.exe carry a version resource that names the
#     product, the project's version and the file, an icon and a manifest
#     that asks for no elevation (asInvoker); the window's manifest also
#     makes it per-monitor DPI aware and asks for common controls 6;
#   - it imports no hostlink DLL (it loads it at run time, by ordinal) and
#     no DLL of the compiler's runtime (that is linked in statically);
#   - the simulated hostlink.dll exports ordinals 1, 2, 3, 4, 6, 7, 9 and 12
#     as the eight operations, in that order (x86: as stdcall functions);
#   - libtavrix-sim.dll exports the eight operations under plain names;
#   - TavrixUpdate.exe imports only Windows' own DLLs: kernel32, user32,
#     gdi32, comctl32, msvcrt, and for the record bcrypt (ids, SHA-256),
#     shell32 and ole32 (the local application data folder);
#   - tavrix-update.exe is the same PE format, a console program, and
#     imports only kernel32, user32 (its hidden window), shell32 (its wide
#     command line, the record's folder), ole32, bcrypt (the record), ws2_32
#     (the station's page) and msvcrt, like TavrixUpdate.exe nothing of
#     hostlink or of the compiler's runtime.
# Usage: check_binaries.sh x64|x86 BUILD_DIR
set -euo pipefail
arch=$1
build=$2
case "$arch" in
    x64) prefix=x86_64-w64-mingw32 format='PE32+ executable' ;;
    x86) prefix=i686-w64-mingw32 format='PE32 executable' ;;
    *) echo "usage: $0 x64|x86 BUILD_DIR" >&2; exit 2 ;;
esac
objdump=$prefix-objdump
nm=$prefix-nm
exe=$build/bin/TavrixUpdate.exe
for file in "$exe" "$build/bin/hostlink.dll"; do
    [ -f "$file" ] || { echo "FAIL: $file is not built" >&2; exit 1; }
done
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

description=$(file -b "$exe")
case "$description" in
    "$format"*) ;;
    *) fail "$exe: expected $format, file says: $description" ;;
esac

# The resources of a program: the version resource's strings are UTF-16,
# each name followed by its value; windres lists the resource types; the
# manifest is UTF-8 text.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
check_resources() {
    local program=$1 resource types
    resource=$(strings -e l "$program")
    local pair value
    for pair in "ProductName=Tavrix Update" "CompanyName=Tavrix" "FileVersion=$version" \
        "ProductVersion=$version" "OriginalFilename=$(basename "$program")"; do
        value=$(grep -A1 -x "${pair%%=*}" <<<"$resource" | tail -n 1 || true)
        [ "$value" = "${pair#*=}" ] ||
            fail "$program: version resource lacks ${pair%%=*} \"${pair#*=}\""
    done
    types=$($prefix-windres -J coff -O rc -i "$program" 2>/dev/null | grep -o '/\* RT_[A-Z_]* \*/' || true)
    grep -q RT_GROUP_ICON <<<"$types" || fail "$program carries no icon"
    grep -q RT_MANIFEST <<<"$types" || fail "$program carries no manifest"
    grep -aq 'requestedExecutionLevel level="asInvoker"' "$program" ||
        fail "$program: its manifest does not ask for asInvoker"
}
check_resources "$exe"
grep -aq '>PerMonitorV2' "$exe" || fail "$exe: its manifest is not per-monitor DPI aware"
grep -aq 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$exe" ||
    fail "$exe: its manifest does not ask for common controls 6"

imports=$($objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || fail "$exe: no import table read"
if grep -qi 'hostlink' <<<"$imports"; then
    fail "$exe imports hostlink: $(tr '\n' ' ' <<<"$imports")"
fi
if grep -qiE 'libstdc|libgcc|libwinpthread' <<<"$imports"; then
    fail "$exe needs runtime DLLs: $(tr '\n' ' ' <<<"$imports")"
fi
unexpected=$(grep -viE '^(kernel32|user32|gdi32|comctl32|msvcrt|bcrypt|shell32|ole32)\.dll$' \
    <<<"$imports" || true)
[ -z "$unexpected" ] || fail "$exe imports more than Windows' own DLLs: $(tr '\n' ' ' <<<"$unexpected")"

# The name of each export ordinal's function, from the export address table
# and the DLL's symbol table (decoration and the x86 underscore removed).
ordinal_function() {
    local dll=$1 ordinal=$2 base rva
    base=$($objdump -p "$dll" | awk '/^ImageBase/ {print $2}')
    rva=$($objdump -p "$dll" | awk -v ordinal="$ordinal" '
        /^Export Address Table -- Ordinal Base/ {table = 1; next}
        table && /^$/ {table = 0}
        table { line = $0; gsub(/[\[\]+]/, " ", line); split(line, f)
                if (f[3] == ordinal) print f[4] }')
    [ -n "$rva" ] || return 0
    $nm "$dll" | awk -v address="$(printf '%x' $((0x$base + 0x$rva)))" \
        '{a = $1; sub(/^0+/, "", a)} a == address && ($2 == "T" || $2 == "t") {print $3}' |
        sed -e 's/^_//' -e 's/@[0-9]*$//' | sort -u
}

operations=(countDevices getProductString openByIndex closeHandle readBytes writeBytes flushBuffers
    checkReceiveQueue)
# Bytes of arguments of each operation on x86 (the stdcall decoration).
argument_bytes=(4 12 8 4 20 20 12 12)
ordinals=(1 2 3 4 6 7 9 12)
hostlink=$build/bin/hostlink.dll
hostlink_symbols=$($nm "$hostlink")
for i in "${!operations[@]}"; do
    names=$(ordinal_function "$hostlink" "${ordinals[$i]}")
    if ! grep -qx "${operations[$i]}" <<<"$names"; then
        fail "hostlink.dll: ordinal ${ordinals[$i]} is '$(tr '\n' ' ' <<<"$names")', expected ${operations[$i]}"
    fi
    if [ "$arch" = x86 ] &&
        ! grep -q " _${operations[$i]}@${argument_bytes[$i]}\$" <<<"$hostlink_symbols"; then
        fail "hostlink.dll: ${operations[$i]} is not stdcall with ${argument_bytes[$i]} bytes of arguments"
    fi
done

sim=$(find "$build/sim" -maxdepth 1 -name 'libtavrix-sim.dll' | head -n 1)
if [ -z "$sim" ]; then
    fail "libtavrix-sim.dll not built in $build/sim"
else
    named=$($objdump -p "$sim" | awk '/^\[Ordinal\/Name Pointer\] Table/ {t = 1; next}
        t && /^$/ {t = 0} t {print $NF}')
    for operation in "${operations[@]}"; do
        grep -qx "$operation" <<<"$named" || fail "libtavrix-sim.dll does not export $operation by name"
    done
fi

console=$build/bin/tavrix-update.exe
if [ ! -f "$console" ]; then
    fail "$console is not built"
else
    description=$(file -b "$console")
    case "$description" in
        "$format (console)"*) ;;
        *) fail "$console: expected a $format for the console, file says: $description" ;;
    esac
    check_resources "$console"
    unexpected=$($objdump -p "$console" | sed -n 's/^[[:space:]]*DLL Name: //p' |
        grep -viE '^(kernel32|user32|shell32|ole32|bcrypt|ws2_32|msvcrt)\.dll$' || true)
    [ -z "$unexpected" ] || fail "$console imports more than expected: $(tr '\n' ' ' <<<"$unexpected")"
fi

if [ "$failures" -gt 0 ]; then
    echo "$arch binaries in $build: $failures check(s) failed" >&2
    exit 1
fi
echo "$arch binaries in $build: $format, version $version, no hostlink import, static runtime, hostlink.dll ordinals and libtavrix-sim.dll names right, tavrix-update.exe a static console program, both importing Windows' own DLLs only, with version, icon and asInvoker manifest"
