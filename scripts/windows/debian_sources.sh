#!/bin/bash
# The Windows programs' SQLite and cpp-httplib, from Debian's source packages
# (the same versions the Linux build links), unpacked with Debian's patches
# into a cache folder: build/debian-sources unless a folder is named.
#   scripts/windows/debian_sources.sh [FOLDER]
# Gives FOLDER/sqlite3/sqlite3.c and sqlite3.h, the amalgamation made by
# SQLite's own makefile (its Tcl tools join the sources and generate the
# parser), and FOLDER/cpp-httplib/httplib.h. A folder already made is kept.
# apt-get runs with a list of its own (deb-src of this machine's Debian
# suites) in the cache folder: the system's apt setup is left alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
cache=$(realpath -m "${1:-build/debian-sources}")
if [ -f "$cache/sqlite3/sqlite3.c" ] && [ -f "$cache/cpp-httplib/httplib.h" ]; then
    exit 0
fi
for tool in apt-get dpkg-source tclsh make cc; do
    command -v "$tool" >/dev/null ||
        { echo "debian_sources.sh: $tool is missing (Debian: apt-get install dpkg-dev tcl make gcc)" >&2; exit 1; }
done
work=$cache/work
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/download"
# This machine's Debian suites, as deb-src lines.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
cat >"$work/sources.list" <<EOF
deb-src http://deb.debian.org/debian $codename main
deb-src http://deb.debian.org/debian-security $codename-security main
EOF
apt_options=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work" -o "Dir::Cache::Archives=$work/archives"
    -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
apt-get -qq "${apt_options[@]}" update
(cd "$work/download" && apt-get -qq "${apt_options[@]}" source --download-only sqlite3 cpp-httplib)
(cd "$work/download" &&
    dpkg-source --no-check -x sqlite3_*.dsc sqlite3 >/dev/null &&
    dpkg-source --no-check -x cpp-httplib_*.dsc cpp-httplib >/dev/null)

# The amalgamation does not depend on the target: made with this machine's compiler.
mkdir -p "$work/sqlite3-build"
(cd "$work/sqlite3-build" && ../download/sqlite3/configure --quiet >configure.log 2>&1 &&
    make -j4 sqlite3.c >make.log 2>&1) ||
    { echo "debian_sources.sh: the SQLite amalgamation failed; see $work/sqlite3-build" >&2; exit 1; }

rm -rf "$cache/sqlite3" "$cache/cpp-httplib"
mkdir -p "$cache/sqlite3" "$cache/cpp-httplib"
cp "$work/sqlite3-build/sqlite3.c" "$work/sqlite3-build/sqlite3.h" "$cache/sqlite3/"
cp "$work/download/sqlite3/LICENSE.md" "$cache/sqlite3/" 2>/dev/null || true
cp "$work/download/cpp-httplib/httplib.h" "$work/download/cpp-httplib/LICENSE" "$cache/cpp-httplib/"
ls "$work/download"/*.dsc | xargs -n1 basename >"$cache/packages.txt"
rm -rf "$work"
echo "Debian sources in $cache: $(tr '\n' ' ' <"$cache/packages.txt")"
