#!/bin/bash
# Checks the artifacts that scripts/package.sh left in dist/:
# - each exe in the Windows zips and MSIs is PE32+ (x64) or PE32 (x86) as
#   the file's name says; each zip has its MSI, which installs the same
#   programs and no DLL;
# - with TAVRIX_SIGN_CAFILE (the certificate that scripts/package.sh signed
#   with, or its CA), every exe and MSI carries a signature that verifies
#   against it, and an unsigned one fails the check; under CI (CI set) the
#   signatures are always checked;
# - the Debian packages, tavrix-update and tavrix-update-gui, hold what
#   they should and nothing of the tests, the benchmarks or the simulated
#   library; lintian finds no error in either; the AppStream metadata is
#   valid;
# - in a clean Debian 12 root (debootstrap, cached in the build tree)
#   tavrix-update installs alone with apt-get beside systemd and brings no
#   Qt, X11, XCB or GTK library, leaves the station's unit disabled (and
#   systemd-analyze verify finds nothing to say about it) and runs the
#   simulated update; tavrix-update-gui then installs the window; both
#   purge leaving none of their files behind.
# Runs as root (chroot). Prints how long each part took.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
fail() { echo "package check FAILED: $*" >&2; exit 1; }

shopt -s nullglob
debs=(dist/tavrix-update_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one dist/tavrix-update_*_amd64.deb, found ${#debs[@]}"
deb=${debs[0]}
gui_debs=(dist/tavrix-update-gui_*_amd64.deb)
[ ${#gui_debs[@]} -eq 1 ] || fail "expected one dist/tavrix-update-gui_*_amd64.deb, found ${#gui_debs[@]}"
gui_deb=${gui_debs[0]}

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

contents_of() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
echo "=== Debian package contents: $deb"
contents=$(contents_of "$deb")
for path in /usr/bin/tavrix-update /usr/lib/udev/rules.d/70-tavrix.rules \
    /usr/share/bash-completion/completions/tavrix-update \
    /usr/share/man/man1/tavrix-update.1.gz \
    /usr/share/doc/tavrix-update/copyright \
    /usr/lib/systemd/system/tavrix-station.service \
    /usr/libexec/tavrix-update/tavrix-station-start \
    /etc/tavrix-update/station.conf /etc/tavrix-update/images/; do
    grep -qx "$path" <<<"$contents" || fail "$path is not in $(basename "$deb")"
done
dpkg-deb -I "$deb" conffiles | grep -qx /etc/tavrix-update/station.conf \
    || fail "/etc/tavrix-update/station.conf is not a conffile"
# Only the program and the station's start are executable code: no library,
# test, benchmark or window.
unexpected=$(grep -v -e '/$' -e '^/usr/bin/tavrix-update$' -e '^/usr/share/man/' \
    -e '^/usr/share/bash-completion/' -e '^/usr/share/doc/tavrix-update/' \
    -e '^/usr/lib/udev/rules\.d/70-tavrix\.rules$' \
    -e '^/usr/lib/systemd/system/tavrix-station\.service$' \
    -e '^/usr/libexec/tavrix-update/tavrix-station-start$' \
    -e '^/etc/tavrix-update/station\.conf$' <<<"$contents" || true)
[ -z "$unexpected" ] || fail "unexpected files in $(basename "$deb"): $unexpected"
dpkg-deb -f "$deb" Package Version Architecture Depends

echo "=== Debian package contents: $gui_deb"
gui_contents=$(contents_of "$gui_deb")
window_files="/usr/libexec/tavrix-update/tavrix-update-window
/usr/share/applications/tavrix-update.desktop
/usr/share/icons/hicolor/scalable/apps/tavrix-update.svg
/usr/share/icons/hicolor/48x48/apps/tavrix-update.png
/usr/share/metainfo/com.tavrix.update.metainfo.xml"
for path in $window_files /usr/share/doc/tavrix-update-gui/copyright; do
    grep -qx "$path" <<<"$gui_contents" || fail "$path is not in $(basename "$gui_deb")"
done
unexpected=$(grep -v -e '/$' -e '^/usr/libexec/tavrix-update/tavrix-update-window$' \
    -e '^/usr/share/applications/' -e '^/usr/share/icons/' -e '^/usr/share/metainfo/' \
    -e '^/usr/share/doc/tavrix-update-gui/' -e '^/usr/share/lintian/overrides/tavrix-update-gui$' \
    <<<"$gui_contents" || true)
[ -z "$unexpected" ] || fail "unexpected files in $(basename "$gui_deb"): $unexpected"
version=$(dpkg-deb -f "$deb" Version)
gui_depends=$(dpkg-deb -f "$gui_deb" Depends)
dpkg-deb -f "$gui_deb" Package Version Architecture Depends
[ "$(dpkg-deb -f "$gui_deb" Version)" = "$version" ] || fail "the two packages' versions differ"
grep -qF "tavrix-update (= $version)" <<<"$gui_depends" \
    || fail "$(basename "$gui_deb") does not depend on tavrix-update (= $version)"
if grep -E -i 'sim|test|bench' <<<"$contents"$'\n'"$gui_contents" | grep -v '^/usr/share/' | grep -q .; then
    fail "a test, benchmark or simulated library is in a package"
fi

echo "=== lintian"
for package in "$deb" "$gui_deb"; do
    lintian_output=$(lintian --tag-display-limit 0 "$package" 2>&1) || true
    echo "$(basename "$package"): ${lintian_output:-(no tags)}"
    if grep -q '^E:' <<<"$lintian_output"; then fail "lintian reports errors in $(basename "$package")"; fi
done

echo "=== AppStream metadata"
metainfo=$(mktemp -d)
dpkg-deb -x "$gui_deb" "$metainfo"
appstreamcli validate --no-net "$metainfo"/usr/share/metainfo/com.tavrix.update.metainfo.xml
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
cp "$deb" "$gui_deb" "$root/tmp/"
package_file=/tmp/$(basename "$deb")
gui_package_file=/tmp/$(basename "$gui_deb")
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }

in_root apt-get update -qq
# With systemd there, a maintainer script that enabled the station (through
# systemctl or deb-systemd-helper) would leave its links behind.
in_root apt-get install -y -qq --no-install-recommends systemd >"$cache/install.log" 2>&1 \
    || { tail -20 "$cache/install.log"; fail "apt-get install systemd"; }
# As an operator would install it, recommends and all.
before=$(in_root dpkg-query -W -f='${Package}\n' | sort)
in_root apt-get install -y -qq "$package_file" >>"$cache/install.log" 2>&1 \
    || { tail -20 "$cache/install.log"; fail "apt-get install $(basename "$deb")"; }
after=$(in_root dpkg-query -W -f='${Package}\n' | sort)
brought=$(comm -13 <(echo "$before") <(echo "$after"))
echo "$(basename "$deb") brought $(wc -l <<<"$brought") packages:" $brought
toolkit=$(grep -E '^(libqt6|libx11|libxcb|libgtk)' <<<"$after" || true)
[ -z "$toolkit" ] || fail "installing $(basename "$deb") alone brought" $toolkit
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

# The window on top: its files are there, and its program starts (its
# libraries are all there) without a display.
in_root apt-get install -y -qq "$gui_package_file" >>"$cache/install.log" 2>&1 \
    || { tail -20 "$cache/install.log"; fail "apt-get install $(basename "$gui_deb")"; }
gui_files=$(in_root dpkg -L tavrix-update-gui)
for path in $window_files; do
    [ -e "$root$path" ] || fail "$path is not installed by $(basename "$gui_deb")"
done
in_root /usr/libexec/tavrix-update/tavrix-update-window --version >"$cache/window.log" 2>&1 \
    || { cat "$cache/window.log"; fail "tavrix-update-window --version"; }
echo "window installed: $(head -1 "$cache/window.log")"

# Purged, each leaves nothing of its own behind: the window first, as
# apt-get would take it with the program.
left_after_purge() {  # package, its files, folders of its own beside its doc folder
    in_root apt-get purge -y -qq "$1" >"$cache/purge.log" 2>&1 \
        || { tail -20 "$cache/purge.log"; fail "apt-get purge $1"; }
    if in_root dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q installed; then
        fail "$1 is still installed"
    fi
    local package=$1 listed=$2 left="" path
    shift 2
    local own=" /usr/share/doc/$package $* "
    while IFS= read -r path; do
        # Folders shared with other packages stay; the package's own go.
        [ -n "$path" ] && [ "$path" != "/." ] || continue
        if [ -d "$root$path" ] && [ ! -L "$root$path" ] && [[ $own != *" $path "* ]]; then continue; fi
        if [ -e "$root$path" ] || [ -L "$root$path" ]; then left="$left $path"; fi
    done <<<"$listed"
    [ -z "$left" ] || fail "left behind after purging $package:$left"
    echo "$package purged: $(wc -l <<<"$listed") paths, none left"
}
left_after_purge tavrix-update-gui "$gui_files"
left_after_purge tavrix-update "$files" /etc/tavrix-update /etc/tavrix-update/images \
    /usr/libexec/tavrix-update
echo "clean root: $((SECONDS - root_started)) s; whole check: $((SECONDS - started)) s"
echo "=== package check passed"
