#!/bin/bash
# Checks the artifacts that scripts/package.sh left in dist/:
# - each exe in the Windows zips and MSIs is PE32+ (x64) or PE32 (x86) as
#   the file's name says; each zip has its MSI, which installs the same
#   programs and no DLL;
# - with TAVRIX_SIGN_CAFILE (the certificate that scripts/package.sh signed
#   with, or its CA), every exe and MSI carries a signature that verifies
#   against it, and an unsigned one fails the check; under CI (CI set) the
#   signatures are always checked;
# - the Debian package holds what it should and nothing of the tests, the
#   benchmarks or the simulated library; lintian finds no error in it; its
#   AppStream metadata is valid;
# - in a clean Debian 12 root (debootstrap, cached in the build tree) it
#   installs with apt-get beside systemd, leaves the station's unit
#   disabled (and systemd-analyze verify finds nothing to say about it),
#   runs the simulated update, and purges leaving none of its files behind.
# Runs as root (chroot). Prints how long each part took.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
fail() { echo "package check FAILED: $*" >&2; exit 1; }

shopt -s nullglob
debs=(dist/tavrix-update_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one dist/tavrix-update_*_amd64.deb, found ${#debs[@]}"
deb=${debs[0]}

echo "=== Windows programs"
zips=(dist/TavrixUpdate-*-windows-*.zip)
if [ ${#zips[@]} -eq 0 ]; then
    [ ! -x scripts/windows/package.sh ] || fail "scripts/windows/package.sh made no zip"
    echo "no Windows zips (scripts/windows/package.sh is not there)"
fi
for zip in "${zips[@]}"; do
    case $zip in
        *-windows-x64.zip) want="PE32+ executable" ;;
        *-windows-x86.zip) want="PE32 executable" ;;
        *) fail "$zip: neither x64 nor x86" ;;
    esac
    unpacked=$(mktemp -d)
    unzip -q "$zip" -d "$unpacked"
    exes=$(find "$unpacked" -iname '*.exe')
    [ -n "$exes" ] || fail "$zip holds no exe"
    for exe in $exes; do
        kind=$(file -b "$exe")
        echo "$(basename "$zip"): $(basename "$exe"): $kind"
        [[ $kind == "$want "* ]] || fail "$(basename "$exe") in $zip is not $want"
    done
    [ -z "$(find "$unpacked" -iname '*.dll')" ] || fail "$zip holds a DLL"

    # The MSI beside it installs the same programs.
    msi=${zip%-windows-*.zip}-${zip##*-windows-}
    msi=${msi%.zip}.msi
    [ -f "$msi" ] || fail "$zip has no MSI beside it ($msi)"
    extracted=$(mktemp -d)
    msiextract -C "$extracted" "$msi" >/dev/null || fail "msiextract $msi"
    for exe in $exes; do
        installed=$(find "$extracted" -name "$(basename "$exe")")
        [ -n "$installed" ] || fail "$(basename "$msi") does not install $(basename "$exe")"
        cmp -s "$exe" "$installed" || fail "$(basename "$exe") differs between $(basename "$zip") and $(basename "$msi")"
    done
    [ -z "$(find "$extracted" -iname '*.dll')" ] || fail "$msi holds a DLL"
    msi_exes=$(find "$extracted" -iname '*.exe' | wc -l)
    [ "$msi_exes" -eq "$(wc -w <<<"$exes")" ] || fail "$(basename "$msi") holds $msi_exes exes, its zip $(wc -w <<<"$exes")"
    echo "$(basename "$msi"): $(cd "$extracted" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')"
    rm -rf "$unpacked" "$extracted"
done
if [ ${#zips[@]} -gt 0 ]; then
    if [ -n "${TAVRIX_SIGN_CAFILE:-}" ]; then
        # Each exe as it is packed (the zip's copy, which cmp showed to be
        # the MSI's), named by its zip, and each MSI.
        verify_dir=$(mktemp -d)
        for zip in "${zips[@]}"; do
            unzip -q "$zip" -d "$verify_dir/$(basename "$zip")"
        done
        verified=yes
        verify="$(pwd)/scripts/windows/verify_signatures.sh"
        (cd "$verify_dir" && bash "$verify" "$TAVRIX_SIGN_CAFILE" */*/*.exe) || verified=no
        bash scripts/windows/verify_signatures.sh "$TAVRIX_SIGN_CAFILE" dist/TavrixUpdate-*.msi || verified=no
        rm -rf "$verify_dir"
        [ $verified = yes ] || fail "an exe or MSI is unsigned or its signature does not verify"
    elif [ -n "${CI:-}" ]; then
        fail "CI checks the signatures, but TAVRIX_SIGN_CAFILE is not set (.ci/run sets it)"
    else
        echo "signatures not checked: TAVRIX_SIGN_CAFILE is not set"
    fi
fi

echo "=== Debian package contents: $deb"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for path in /usr/bin/tavrix-update /usr/lib/udev/rules.d/70-tavrix.rules \
    /usr/share/applications/tavrix-update.desktop \
    /usr/share/icons/hicolor/scalable/apps/tavrix-update.svg \
    /usr/share/metainfo/com.tavrix.update.metainfo.xml \
    /usr/share/bash-completion/completions/tavrix-update \
    /usr/share/doc/tavrix-update/copyright \
    /usr/lib/systemd/system/tavrix-station.service; do
    grep -qx "$path" <<<"$contents" || fail "$path is not in the package"
done
# Only the program is executable code: no library, test or benchmark.
unexpected=$(grep -v -e '/$' -e '^/usr/bin/tavrix-update$' -e '^/usr/share/' \
    -e '^/usr/lib/udev/rules\.d/70-tavrix\.rules$' \
    -e '^/usr/lib/systemd/system/tavrix-station\.service$' <<<"$contents" || true)
[ -z "$unexpected" ] || fail "unexpected files in the package: $unexpected"
if grep -E -i 'sim|test|bench' <<<"$contents" | grep -v '^/usr/share/' | grep -q .; then
    fail "a test, benchmark or simulated library is in the package"
fi
dpkg-deb -f "$deb" Package Version Architecture Depends

echo "=== lintian"
lintian_output=$(lintian --tag-display-limit 0 "$deb" 2>&1) || true
echo "${lintian_output:-(no tags)}"
if grep -q '^E:' <<<"$lintian_output"; then fail "lintian reports errors"; fi

echo "=== AppStream metadata"
metainfo=$(mktemp -d)
dpkg-deb -x "$deb" "$metainfo"
appstreamcli validate --no-net "$metainfo"/usr/share/metainfo/com.tavrix.update.metainfo.xml
version=$(dpkg-deb -f "$deb" Version)
grep -q "<release version=\"$version\"" "$metainfo"/usr/share/metainfo/*.xml \
    || fail "the metainfo names no release $version"
rm -rf "$metainfo"

echo "=== install, run, purge in a clean Debian 12 root"
root_started=$SECONDS
cache=build/clean-root
base_tar=$cache/bookworm-minbase.tar
scripts/make-clean-root.sh || fail "debootstrap"
root=$cache/run
mounted=""
cleanup() {
    # Never delete through a mount that is still there.
    if [ -n "$mounted" ]; then umount "$root/proc" || umount -l "$root/proc" || return 0; fi
    rm -rf "$root"
}
trap cleanup EXIT
rm -rf "$root"
mkdir -p "$root"
tar -C "$root" -xf "$base_tar"
mount -t proc proc "$root/proc"
mounted=yes
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
package_file=/tmp/$(basename "$deb")
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }

in_root apt-get update -qq
# With systemd there, a maintainer script that enabled the station (through
# systemctl or deb-systemd-helper) would leave its links behind.
in_root apt-get install -y -qq --no-install-recommends systemd >"$cache/install.log" 2>&1 \
    || { tail -20 "$cache/install.log"; fail "apt-get install systemd"; }
in_root apt-get install -y -qq --no-install-recommends "$package_file" >>"$cache/install.log" 2>&1 \
    || { tail -20 "$cache/install.log"; fail "apt-get install"; }
files=$(in_root dpkg -L tavrix-update)
in_root sh -c 'test -x /usr/bin/tavrix-update'

unit=tavrix-station.service
enabled=$(in_root systemctl is-enabled "$unit" 2>&1) || true
echo "$unit: $enabled"
[ "$enabled" = disabled ] || fail "$unit is \"$enabled\" after the install, not disabled"
links=$(find "$root/etc/systemd" "$root/usr/lib/systemd" -lname "*$unit" 2>/dev/null || true)
[ -z "$links" ] || fail "the install enabled $unit: $links"
# The unit as installed, against the installed program (no man-db here).
verified=$(in_root systemd-analyze verify --man=no /usr/lib/systemd/system/$unit 2>&1) \
    && [ -z "$verified" ] || { echo "$verified"; fail "systemd-analyze verify $unit"; }

set +e
in_root tavrix-update --console --simulate </dev/null >"$cache/run.log" 2>&1
status=$?
set -e
tail -3 "$cache/run.log"
[ $status -eq 0 ] || { cat "$cache/run.log"; fail "tavrix-update --console --simulate exited $status"; }

in_root apt-get purge -y -qq tavrix-update >"$cache/purge.log" 2>&1 \
    || { tail -20 "$cache/purge.log"; fail "apt-get purge"; }
if in_root dpkg-query -W -f='${Status}\n' tavrix-update 2>/dev/null | grep -q installed; then
    fail "tavrix-update is still installed"
fi
left=""
while IFS= read -r path; do
    # Folders shared with other packages stay; the package's own go.
    [ -n "$path" ] && [ "$path" != "/." ] || continue
    if [ -d "$root$path" ] && [ ! -L "$root$path" ]; then
        case $path in /usr/share/doc/tavrix-update) ;; *) continue ;; esac
    fi
    if [ -e "$root$path" ] || [ -L "$root$path" ]; then left="$left $path"; fi
done <<<"$files"
[ -z "$left" ] || fail "left behind after purge:$left"
echo "installed, ran the simulated update, purged: $(wc -l <<<"$files") paths, none left"
echo "clean root: $((SECONDS - root_started)) s; whole check: $((SECONDS - started)) s"
echo "=== package check passed"
