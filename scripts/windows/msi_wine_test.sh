#!/bin/bash
# Installs, upgrades and removes the Windows installer under Wine, in a Wine
# prefix of its own made afresh (build/msi-test/prefix):
#   msi_wine_test.sh [X64_BUILD [X86_BUILD]]
# (default build/mingw-release and build/mingw-i686-release; the x86 steps
# are left out when that build has no TavrixUpdate.exe). From the built
# programs it makes the MSIs of the project version N and of N+1 (patch
# number one higher), then:
#   1. msiexec /i N (x64) /qn installs the programs, the Start-menu shortcut
#      and the PATH entry, and no hostlink.dll; a command prompt finds the
#      folder on PATH, and, when the build has the console program, runs it
#      by name to update the simulated device;
#   2. N+1 replaces N: one product installed, the files of N+1, the PATH
#      entry once;
#   3. N over N+1 is refused, and N+1 stays;
#   4. the x86 MSI of N+1 replaces the x64 one (same version, other bitness);
#   5. msiexec /x removes every file and registry key that the installs
#      made: the prefix's files and registry (HKLM\Software, HKCU\Software,
#      the system environment) match the listing taken before step 1, but
#      for Wine's own churn (filtered below, each filter saying why);
#   6. N (x64) with INSTALLDIR=C:\TavrixTools ADDTOPATH=0 installs there and
#      leaves the system PATH as it was;
#   7. N+1 with ADDTOPATH=0 and no INSTALLDIR replaces it in that folder,
#      which the install remembered;
#   8. msiexec /x leaves the prefix as before step 1 again.
# 64-bit Wine runs the x86 MSI too: msiexec runs no 32-bit code for it.
# Each Wine command is bounded by a timeout. Prints the time taken.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
x64_build=${1:-$source_dir/build/mingw-release}
x86_build=${2:-$source_dir/build/mingw-i686-release}
work=$source_dir/build/msi-test
started=$SECONDS
fail() { echo "MSI test FAILED: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$x64_build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $x64_build"
next_version=${version%.*}.$((${version##*.} + 1))

# Wine of its own: no menu entries written to this machine's desktop (and
# any that were would land in the test's folder), no prompts for Mono or
# Gecko, no display needed (msiexec /qn shows nothing).
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export XDG_DATA_HOME=$work/xdg/data XDG_CONFIG_HOME=$work/xdg/config
unset DISPLAY WAYLAND_DISPLAY
wine_bounded() { timeout 180 wine "$@" </dev/null; }
cleanup() { wineserver -k >/dev/null 2>&1 || true; }
trap cleanup EXIT
cleanup
rm -rf "$work"
mkdir -p "$work"

arches=(x64)
[ -f "$x86_build/bin/TavrixUpdate.exe" ] && arches+=(x86)
for arch in "${arches[@]}"; do
    build=$x64_build
    [ "$arch" = x64 ] || build=$x86_build
    for v in "$version" "$next_version"; do
        bash "$source_dir/scripts/windows/stage.sh" "$build" "$arch" "$v" "$work/stage-$arch-$v" >/dev/null
        bash "$source_dir/scripts/windows/make_msi.sh" "$arch" "$v" "$work/stage-$arch-$v" "$work/$arch-$v.msi"
    done
done
echo "MSIs of $version and $next_version built: ${arches[*]}"
windows_path() { echo "Z:${1//\//\\}"; }

timeout 180 wineboot -i >/dev/null 2>&1 || fail "wineboot could not make the prefix"
wineserver -w
echo "Wine prefix made: $((SECONDS - started)) s"

# The registry as lines "[key]" and "[key]<TAB>value", sorted; a value
# continued over several lines is joined.
registry_listing() {
    local key=$1 file=$work/export.reg
    rm -f "$file"
    wine_bounded reg export "$key" "$(windows_path "$file")" /y >/dev/null 2>&1 || fail "reg export $key"
    iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r' | awk '
        /^\[/ { key = $0; print key; next }
        key == "" || /^$/ { next }
        { line = $0
          while (line ~ /\\$/ && (getline next_line) > 0) {
              sub(/\\$/, "", line); sub(/^ +/, "", next_line); line = line next_line }
          print key "\t" line }' | LC_ALL=C sort
}
environment_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
# Files and registry of the whole prefix but Wine's temporary folders.
snapshot() {
    (cd "$WINEPREFIX/drive_c" && find . -path './windows/temp' -prune -o \
        -path './users/*/AppData/Local/Temp' -prune -o -print | LC_ALL=C sort) >"$work/$1.files"
    {
        registry_listing 'HKLM\Software'
        registry_listing 'HKCU\Software'
        registry_listing "$environment_key"
    } | LC_ALL=C sort >"$work/$1.registry"
}
# The system PATH as text (the export shows it in hex).
system_path() {
    wine_bounded reg query "$environment_key" /v PATH 2>/dev/null | tr -d '\r' \
        | sed -n -E 's/^ +PATH +REG_[A-Z_]+ +//p'
}
# Each installed product of ours, as its display version.
installed_versions() {
    registry_listing 'HKLM\Software' | awk -F'\t' '
        $1 ~ /\\Uninstall\\/ && $2 == "\"DisplayName\"=\"Tavrix Update\"" { ours[$1] = 1 }
        $1 ~ /\\Uninstall\\/ && $2 ~ /^"DisplayVersion"=/ { version[$1] = $2 }
        END { for (k in ours) { v = version[k]; gsub(/^"DisplayVersion"="|"$/, "", v); print v } }' | sort
}
msiexec_status() {
    set +e
    wine_bounded msiexec "$@" /qn >/dev/null 2>&1
    local status=$?
    set -e
    echo $status
}
program_files() { [ "$1" = x64 ] && echo "Program Files" || echo "Program Files (x86)"; }
# The Start-menu shortcut: per machine, or, where Wine's msiexec puts a
# per-machine install's shortcut, in the user's Start menu.
shortcut() {
    find "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
        "$WINEPREFIX/drive_c/users" -name 'Tavrix Update.lnk' 2>/dev/null | head -n1
}
# Checks what the MSI of version $2 and bitness $1 installed.
check_installed() {
    local arch=$1 v=$2
    local folder
    folder="$WINEPREFIX/drive_c/$(program_files "$arch")/Tavrix Update"
    local stage=$work/stage-$arch-$v
    local versions
    versions=$(installed_versions)
    [ "$versions" = "$v" ] || fail "installed: $(tr '\n' ' ' <<<"$versions")instead of only $v"
    for file in "$stage"/*.exe; do
        cmp -s "$file" "$folder/$(basename "$file")" || fail "$(basename "$file") of $v ($arch) is not installed"
    done
    grep -q "Tavrix Update $v for Windows ($arch)" "$folder/README.txt" || fail "README.txt is not that of $v ($arch)"
    [ -f "$folder/LICENSE.txt" ] && [ -f "$folder/NOTICE.txt" ] || fail "LICENSE.txt or NOTICE.txt is missing"
    if find "$WINEPREFIX/drive_c/Program Files" "$WINEPREFIX/drive_c/Program Files (x86)" -iname 'hostlink*' | grep -q .; then
        fail "a hostlink DLL was installed"
    fi
    local link
    link=$(shortcut)
    [ -n "$link" ] || fail "no Start-menu shortcut"
    grep -a -q 'TavrixUpdate.exe' "$link" || fail "the shortcut does not name TavrixUpdate.exe"
    local path entry
    entry="C:\\$(program_files "$arch")\\Tavrix Update\\"
    path=$(system_path)
    [ "$(grep -o -F "$entry" <<<"$path" | wc -l)" -eq 1 ] || fail "the system PATH holds the program folder not once: $path"
    echo "installed $v ($arch): $(cd "$folder" && ls | tr '\n' ' ')shortcut ${link#"$WINEPREFIX/drive_c/"}; PATH ends ...${path: -40}"
}

snapshot before
original_path=$(system_path)

echo "=== 1. install $version (x64)"
status=$(msiexec_status /i "$(windows_path "$work/x64-$version.msi")")
[ "$status" -eq 0 ] || fail "msiexec /i of $version ended with $status"
check_installed x64 "$version"
# Settings > Apps shows the program's icon and the two links. Wine's
# msiexec publishes the icon as the product's ProductIcon, a copy in the
# Installer folder, where Windows names it DisplayIcon too.
uninstall_entry=$(registry_listing 'HKLM\Software' | awk -F'\t' '$1 ~ /\\Uninstall\\/ {print}')
for value in '"HelpLink"="https://' '"URLInfoAbout"="https://'; do
    grep -qF -- "$value" <<<"$uninstall_entry" || fail "the installed product has no $value"
done
product_icon=$(registry_listing 'HKLM\Software\Classes\Installer\Products' |
    sed -n 's/.*"ProductIcon"="\(.*\)"$/\1/p' | head -n 1)
[ -n "$product_icon" ] || fail "the installed product has no icon"
# The export doubles backslashes: C:\\windows\\Installer\\{...}\\TavrixUpdate.ico.
icon_file=${product_icon//\\\\//}
icon_file=$WINEPREFIX/drive_c/${icon_file#C:/}
cmp -s "$icon_file" "$source_dir/app/win32/icons/tavrix_update.ico" ||
    fail "the product icon $product_icon is not the program's icon"
echo "Settings > Apps: the program's icon, help and about links"
# A new command prompt finds the programs through PATH.
prompt_path=$(wine_bounded cmd /c echo %PATH% 2>/dev/null | tr -d '\r')
grep -q -i -F 'C:\Program Files\Tavrix Update' <<<"$prompt_path" \
    || fail "a command prompt's PATH lacks the program folder: $prompt_path"
if [ -f "$work/stage-x64-$version/tavrix-update.exe" ]; then
    # The console program, by name alone, from another folder: its version,
    # then an update of the simulated device.
    for arguments in "--version" "--simulate --yes"; do
        console=$(wine_bounded cmd /c "cd /d C:\\ && tavrix-update $arguments" 2>&1 | tr -d '\r') \
            || fail "tavrix-update $arguments from a command prompt: $console"
        echo "tavrix-update $arguments from C:\\: $(tail -n1 <<<"$console")"
    done
fi

echo "=== 2. $next_version replaces $version (x64)"
status=$(msiexec_status /i "$(windows_path "$work/x64-$next_version.msi")")
[ "$status" -eq 0 ] || fail "msiexec /i of $next_version ended with $status"
check_installed x64 "$next_version"

echo "=== 3. $version over $next_version is refused"
status=$(msiexec_status /i "$(windows_path "$work/x64-$version.msi")")
[ "$status" -ne 0 ] || fail "$version was installed over $next_version"
check_installed x64 "$next_version"
echo "refused with status $status"

last=x64
if [ "${#arches[@]}" -gt 1 ]; then
    echo "=== 4. the x86 MSI of $next_version replaces the x64 one"
    status=$(msiexec_status /i "$(windows_path "$work/x86-$next_version.msi")")
    [ "$status" -eq 0 ] || fail "msiexec /i of the x86 $next_version ended with $status"
    check_installed x86 "$next_version"
    [ ! -e "$WINEPREFIX/drive_c/Program Files/Tavrix Update" ] || fail "the x64 program folder is still there"
    last=x86
fi

echo "=== 5. uninstall"
status=$(msiexec_status /x "$(windows_path "$work/$last-$next_version.msi")")
[ "$status" -eq 0 ] || fail "msiexec /x ended with $status"
[ -z "$(installed_versions)" ] || fail "still installed after msiexec /x: $(installed_versions)"
# Wine's msiexec takes the folder out of PATH but leaves its separator, so
# empty entries do not count.
path_entries() { tr ';' '\n' <<<"$1" | grep -v '^$' || true; }
[ "$(path_entries "$(system_path)")" = "$(path_entries "$original_path")" ] \
    || fail "the system PATH is not as before: $(system_path)"

# The prefix after an uninstall is as before step 1.
as_before() {
    snapshot after
    # Wine's own churn, not the installs': network cards that Wine registers
    # as it finds them, the system parameters it keeps for the session, and the empty folders of Windows Installer's own data,
    # which Windows has from its setup on and keeps when the last product goes.
    # The system PATH, compared above, is left out too, and so is the empty
    # Uninstall key of 32-bit programs, which Windows always has.
    churn='^\[HKEY_CURRENT_USER\\Software\\Wine\\Temporary System Parameters[]\\]|^\[HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\]$|^\[[^]]*\\Session Manager\\Environment\][[:space:]]"PATH"=|\\NetworkCards\\[0-9]+\]|^\[HKEY_LOCAL_MACHINE\\Software\\(Classes\\Installer|Microsoft\\Windows\\CurrentVersion\\Installer)(\\(Features|Products|UpgradeCodes|UserData|UserData\\S-1-5-18|UserData\\S-1-5-18\\(Components|Products)))?\]$'
    added_registry=$(LC_ALL=C comm -13 "$work/before.registry" "$work/after.registry" | grep -E -v "$churn" || true)
    removed_registry=$(LC_ALL=C comm -23 "$work/before.registry" "$work/after.registry" | grep -E -v "$churn" || true)
    # The folder where Windows Installer keeps the MSIs it installed is
    # Windows' own; Wine makes it at the first install. The record of the
    # updates the installed programs made is the user's, and an uninstall
    # keeps it, as it keeps any user's files.
    added_files=$(LC_ALL=C comm -13 "$work/before.files" "$work/after.files" |
        grep -v -x -e '\./windows/Installer' -e '\./users/[^/]*/AppData/Local/Tavrix Update\(/.*\)\{0,1\}' || true)
    removed_files=$(LC_ALL=C comm -23 "$work/before.files" "$work/after.files")
    [ -z "$added_files" ] || fail "files left behind: $added_files"
    [ -z "$removed_files" ] || fail "files gone that were there before: $removed_files"
    [ -z "$added_registry" ] || fail "registry left behind: $added_registry"
    [ -z "$removed_registry" ] || fail "registry gone that was there before: $removed_registry"
    if [ -d "$work/xdg" ] && find "$work/xdg" -type f | grep -q .; then
        fail "Wine wrote desktop menu entries: $(find "$work/xdg" -type f)"
    fi
    echo "uninstalled: $(wc -l <"$work/after.files") paths and $(wc -l <"$work/after.registry") registry lines as before"
}
as_before

echo "=== 6. $version (x64) into C:\\TavrixTools, off PATH"
custom="$WINEPREFIX/drive_c/TavrixTools"
# Installed in the chosen folder alone, PATH untouched.
check_custom() {
    local v=$1 versions
    versions=$(installed_versions)
    [ "$versions" = "$v" ] || fail "installed: $(tr '\n' ' ' <<<"$versions")instead of only $v"
    for file in "$work/stage-x64-$v"/*.exe; do
        cmp -s "$file" "$custom/$(basename "$file")" || fail "$(basename "$file") of $v is not in C:\\TavrixTools"
    done
    grep -q "Tavrix Update $v for Windows (x64)" "$custom/README.txt" || fail "README.txt is not that of $v"
    [ ! -e "$WINEPREFIX/drive_c/Program Files/Tavrix Update" ] || fail "installed into Program Files too"
    [ "$(path_entries "$(system_path)")" = "$(path_entries "$original_path")" ] ||
        fail "ADDTOPATH=0 changed the system PATH: $(system_path)"
    echo "installed $v in C:\\TavrixTools: $(cd "$custom" && ls | tr '\n' ' ')PATH as before"
}
status=$(msiexec_status /i "$(windows_path "$work/x64-$version.msi")" 'INSTALLDIR=C:\TavrixTools' ADDTOPATH=0)
[ "$status" -eq 0 ] || fail "msiexec /i of $version into C:\\TavrixTools ended with $status"
check_custom "$version"

echo "=== 7. $next_version replaces it in the folder remembered"
status=$(msiexec_status /i "$(windows_path "$work/x64-$next_version.msi")" ADDTOPATH=0)
[ "$status" -eq 0 ] || fail "msiexec /i of $next_version ended with $status"
check_custom "$next_version"

echo "=== 8. uninstall"
status=$(msiexec_status /x "$(windows_path "$work/x64-$next_version.msi")")
[ "$status" -eq 0 ] || fail "msiexec /x ended with $status"
[ -z "$(installed_versions)" ] || fail "still installed after msiexec /x: $(installed_versions)"
as_before
echo "=== MSI test passed in $((SECONDS - started)) s"
