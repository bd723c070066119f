#!/bin/bash
# Builds the Windows installer of one bitness with wixl:
#   make_msi.sh x64|x86 VERSION FOLDER OUTPUT.msi
# FOLDER holds what the zip holds: TavrixUpdate.exe, README.txt, LICENSE,
# NOTICE, and tavrix-update.exe when the build made it (the MSI carries it
# then). The source is packaging/windows/TavrixUpdate.wxs; what wixl cannot
# say is added here to the built database:
# - the system PATH entry for the program folder (Environment table, and the
#   two actions that write and remove it), left out with ADDTOPATH=0 (the
#   condition of its component);
# - an MSI of the same version, of the other bitness, replaces this one (the
#   upgrade row: from 0.0.0 up to this version, both included);
# - each program's file version, read from its version resource, in the File
#   table, so that Windows Installer compares versions, not dates.
# Settings > Apps shows the program's icon and two links, which the
# environment may name: TAVRIX_HELP_URL and TAVRIX_ABOUT_URL.
# Needs wixl and msibuild (Debian: wixl, msitools).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -ne 4 ]; then
    echo "usage: make_msi.sh x64|x86 VERSION FOLDER OUTPUT.msi" >&2
    exit 64
fi
arch=$1 version=$2 folder=$3 output=$4
case $arch in
    x64) win64=yes ;;
    x86) win64=no ;;
    *) echo "make_msi.sh: bitness is x64 or x86, not $arch" >&2; exit 64 ;;
esac
# Windows Installer compares three numeric fields, each below 256, 256, 65536.
if ! [[ $version =~ ^[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,5}$ ]]; then
    echo "make_msi.sh: version $version is not MAJOR.MINOR.PATCH" >&2
    exit 1
fi
for tool in wixl msibuild msiinfo; do
    command -v $tool >/dev/null || { echo "make_msi.sh: $tool is not installed (apt-get install wixl msitools)" >&2; exit 1; }
done
for file in TavrixUpdate.exe README.txt LICENSE NOTICE; do
    [ -f "$folder/$file" ] || { echo "make_msi.sh: $folder/$file is missing" >&2; exit 1; }
done
if [ -n "$(find "$folder" -iname '*hostlink*')" ]; then
    echo "make_msi.sh: $folder holds a hostlink DLL, which the installer must not carry" >&2
    exit 1
fi

# wixl takes the files' sources relative to the folder it runs in.
output=$(cd "$(dirname "$output")" && pwd)/$(basename "$output")
cd "$folder"
help_url=${TAVRIX_HELP_URL:-https://tavrix.example/support/tavrix-update}
about_url=${TAVRIX_ABOUT_URL:-https://tavrix.example/}
# wixl takes only relative source paths.
icon=$(realpath --relative-to=. "$source_dir/app/win32/icons/tavrix_update.ico")
defines=(-D Version="$version" -D Arch="$arch" -D Win64="$win64" -D BinDir=. -D DocDir=.
    -D IconFile="$icon" -D HelpLink="$help_url" -D AboutLink="$about_url")
# The console program goes in when the build made it.
[ ! -f tavrix-update.exe ] || defines+=(-D ConsoleExe=yes)

fail() {
    echo "make_msi.sh: $*" >&2
    rm -f "$output"
    exit 1
}

rm -f "$output"
# wixl warns on stderr about attributes it ignores; only its status counts.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! wixl -a "$arch" "${defines[@]}" -o "$output" \
    "$source_dir/packaging/windows/TavrixUpdate.wxs" >"$log" 2>&1; then
    cat "$log" >&2
    fail "wixl failed"
fi

# "=-*": set on install, removed on uninstall, in the system environment;
# "[~];" appends the folder to what PATH holds, and only that part goes on
# uninstall. The sequence numbers are Windows Installer's usual ones.
msibuild "$output" -q "CREATE TABLE \`Environment\` (\`Environment\` CHAR(72) NOT NULL, \`Name\` CHAR(255) NOT NULL LOCALIZABLE, \`Value\` CHAR(255) LOCALIZABLE, \`Component_\` CHAR(72) NOT NULL PRIMARY KEY \`Environment\`)" || fail "msibuild failed"
msibuild "$output" -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) VALUES ('SystemPath', '=-*PATH', '[~];[INSTALLDIR]', 'PathEntry')" || fail "msibuild failed"
msibuild "$output" -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)" || fail "msibuild failed"
msibuild "$output" -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)" || fail "msibuild failed"
msibuild "$output" -q "UPDATE \`Component\` SET \`Condition\` = 'ADDTOPATH <> \"0\"' WHERE \`Component\` = 'PathEntry'" || fail "msibuild failed"
# The row is replaced, since Attributes is part of its key. It finds every
# version from 0.0.0 up to this one, both included: 1 (migrate feature
# states) + 0x100 (minimum inclusive) + 0x200 (maximum inclusive).
# msiinfo writes its tables with CR LF line ends.
table() { msiinfo export "$output" "$1" | tr -d '\r'; }
upgrade_code=$(table Property | awk -F'\t' '$1 == "UpgradeCode" {print $2}')
msibuild "$output" -q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'" || fail "msibuild failed"
msibuild "$output" -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMin\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('$upgrade_code', '0.0.0', '$version', 769, 'WIX_UPGRADE_DETECTED')" || fail "msibuild failed"

# A program's file version as its version resource gives it (UTF-16 strings:
# the name, then its value), in the four fields Windows Installer takes.
file_version() {
    local value
    value=$(strings -e l "$1" | grep -A1 -x FileVersion | tail -n 1 || true)
    [[ $value =~ ^[0-9]+(\.[0-9]+){1,3}$ ]] || return 1
    while [[ ! $value =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]]; do value=$value.0; done
    echo "$value"
}
for program in TavrixUpdate.exe tavrix-update.exe; do
    [ -f "$program" ] || continue
    program_version=$(file_version "$program") || fail "$program carries no file version"
    msibuild "$output" -q "UPDATE \`File\` SET \`Version\` = '$program_version' WHERE \`FileName\` = '$program'" ||
        fail "msibuild failed"
done

# What went in, read back from the database.
files=$(table File | awk -F'\t' 'NR > 3 {print $3}')
expected="TavrixUpdate.exe README.txt LICENSE.txt NOTICE.txt"
[ ! -f tavrix-update.exe ] || expected="$expected tavrix-update.exe"
for file in $expected; do
    grep -qx "$file" <<<"$files" || fail "$file is not in $output"
done
table Component | awk -F'\t' '$1 == "PathEntry" && $5 == "ADDTOPATH <> \"0\"" {found = 1} END {exit !found}' ||
    fail "the PATH entry does not depend on ADDTOPATH in $output"
environment=$(table Environment)
grep -q $'^SystemPath\t=-\*PATH\t' <<<"$environment" || fail "no PATH entry in $output"
file_table=$(table File)
for program in TavrixUpdate.exe tavrix-update.exe; do
    [ -f "$program" ] || continue
    awk -F'\t' -v name="$program" -v version="$(file_version "$program")" \
        'NR > 3 && $3 == name && $5 == version {found = 1} END {exit !found}' <<<"$file_table" ||
        fail "$program has no file version in the File table of $output"
done
properties=$(table Property)
for pair in ARPPRODUCTICON=TavrixUpdate.ico "ARPHELPLINK=$help_url" "ARPURLINFOABOUT=$about_url" \
    ADDTOPATH=1; do
    grep -qxF "${pair%%=*}"$'\t'"${pair#*=}" <<<"$properties" || fail "no property ${pair%%=*} in $output"
done
table Icon | awk -F'\t' 'NR > 3 {print $1}' | grep -qx TavrixUpdate.ico || fail "no icon in $output"
table RegLocator | grep -q 'Software\\Tavrix\\Tavrix Update' ||
    fail "$output does not read back a chosen INSTALLDIR"
upgrade=$(table Upgrade)
grep -qx $'\{[-0-9A-F]*\}\t0\.0\.0\t'"${version//./\\.}"$'\t\t769\t\tWIX_UPGRADE_DETECTED' <<<"$upgrade" \
    || fail "the upgrade row was not changed in $output"
