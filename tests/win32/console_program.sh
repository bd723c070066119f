#!/bin/bash
# tavrix-update.exe under Wine on the simulated hostlink.dll beside it
# (TAVRIX_SIM_SCENARIO picks the scenario): exit status, the exact standard
# output and the outcome line of each scenario; answers from a pipe; the
# JSON listing parsed; --device-library by full path only; a closed pipe;
# --all and --station taking two units of a bench one after the other.
# Usage: console_program.sh BIN_FOLDER SIM_LIBRARY TEST_DATA
#   BIN_FOLDER holds tavrix-update.exe and the simulated hostlink.dll;
#   SIM_LIBRARY is libtavrix-sim.dll (the operations by name).
# Needs the Wine settings of scripts/windows/wine_env.sh (the ctest preset's).
set -u
bin=$1
simlib=$(winepath -w "$2" 2>/dev/null)
data=$3
program=$bin/tavrix-update.exe
failed=0

err=$(mktemp) || exit 1
out=$(mktemp) || exit 1
trap 'rm -f "$err" "$out"' EXIT

answers=
scenario=app-older
run_environment=()
run() {
    printf "$answers" | env "${run_environment[@]}" TAVRIX_SIM_SCENARIO=$scenario wine "$program" "$@" \
        >"$out" 2>"$err"
}

fail() {
    echo "FAIL: $*"; echo "--- stdout:"; cat "$out"; echo "--- stderr:"; cat "$err"; failed=1
}

# expected-status expected-stdout outcome-line-pattern args...: an empty
# pattern leaves standard error unchecked, a stdout of * standard output.
check() {
    local want_status=$1 want_out=$2 want_outcome=$3
    shift 3
    run "$@"
    local status=$?
    if [ "$status" != "$want_status" ]; then
        fail "$scenario $* -> status $status (want $want_status)"
    elif [ "$want_out" != '*' ] && [ "$(cat "$out")" != "$(printf "$want_out")" ]; then
        fail "$scenario $* -> standard output differs (want: $want_out)"
    elif [ -n "$want_outcome" ] && ! tail -n 1 "$err" | grep -qx -- "$want_outcome"; then
        fail "$scenario $* -> the outcome line is not: $want_outcome"
    elif grep -q $'\r' "$out" "$err"; then
        fail "$scenario $* -> a carriage return in the output: redirected output is plain bytes"
    else
        echo "ok: $scenario $* -> $status"
    fi
}

updated='\(updated 2012\|updated the device\): 1\.0 -> 1\.2, 67 pages, [0-9.]* s, signature verified'
downgraded='updated 2012: 2\.0 -> 1\.2, 67 pages, [0-9.]* s, signature verified'
both_versions='Application Version: 1.0\nApplication Version: 1.2'
downgrade='Bootload is enabled\nApplication Version: 2.0\n\nReplacing with an older firmare ?'

# Each scenario of the simulated hostlink.dll.
scenario=app-older
check 0 "Bootload is enabled\n$both_versions" "$updated"
scenario=bootloader
check 0 "$both_versions" "$updated"
scenario=newer-firmware
check 1 "$downgrade" 'not updated, nothing written: the device waits in its bootloader; power-cycle it to start its firmware again, or run tavrix-update again'
scenario=no-device
check 2 '' 'not updated: no device found; connect one and run tavrix-update again'
scenario=never-returns
check 1 'Bootload is enabled' 'not updated: the device did not come back in its bootloader; unplug it, plug it in again and run tavrix-update again'
scenario=crc-failure
check 1 "Bootload is enabled\nApplication Version: 1.0" 'not updated at page [0-9]* of 67: the device waits in its bootloader without complete firmware; run tavrix-update again'

# Answers from a pipe, and --yes.
scenario=newer-firmware
answers='y\n'
check 0 "$downgrade\nApplication Version: 1.2" "$downgraded"
grep -qxF '??? Ok?: Replacing with an older firmare: write this image anyway? [y/N] y' "$err" || fail "the piped answer is not echoed"
answers='n\n'
check 1 "$downgrade" 'not updated, nothing written: the device waits in its bootloader; power-cycle it to start its firmware again, or run tavrix-update again'
answers=''
check 0 "$downgrade\nApplication Version: 1.2" "$downgraded" --yes

# The built-in simulated device and the quiet run.
scenario=app-older
check 1 'Bootload is enabled\nApplication Version: 1.0' 'not updated at page [0-9]* of 67: the device waits in its bootloader without complete firmware; run tavrix-update again' --simulate=crc-failure
check 0 '' "$updated" -q --index 0
[ "$(wc -l <"$err")" = 1 ] || fail "-q: standard error is not the outcome line alone"

# Another device library: by its full path only.
check 0 "Bootload is enabled\n$both_versions" "$updated" --device-library "$simlib"
check 0 "Bootload is enabled\n$both_versions" "$updated" --device-library "$(winepath -w "$bin/hostlink.dll")"
check 3 '' '' --device-library hostlink.dll
grep -q 'full path' "$err" || fail "a bare library name is not refused for want of a full path"
check 64 '' '' --simulate=unknown-scenario

# Looking without writing.
image_line='image (built-in): device code 0x84, version 1.2, 67 pages'
check 0 "0: application, serial \"2012\", product \"Tavrix Device\"\n$image_line" '' --list
scenario=no-device
check 2 "$image_line" 'tavrix-update: no device found' --list
scenario=bootloader
run --list --json
status=$?
if [ "$status" != 0 ]; then
    fail "--list --json -> status $status (want 0)"
elif [ ! -x /usr/bin/python3 ]; then
    # The 32-bit guest's root holds no Python: the host parses the copy.
    if [ -n "${TAVRIX_LISTING_FOR_HOST:-}" ] && cp "$out" "$TAVRIX_LISTING_FOR_HOST"; then
        echo "ok: --list --json kept for the host to parse"
    else
        fail "--list --json: no Python to parse it, and no TAVRIX_LISTING_FOR_HOST to keep it in"
    fi
elif ! /usr/bin/python3 "$(dirname "$0")/check_listing_json.py" "$out"; then
    fail "--list --json -> not the expected JSON"
else
    echo "ok: --list --json parses"
fi
image_file=$(winepath -w "$data/image-0x83-v3.4.hex")
# printf reads the expected output: its backslashes doubled.
check 0 "image: ${image_file//\\/\\\\}\ndevice code: 0x83\nversion: 3.4\nlast page: 0x3E\npage count: 2\ndata bytes: 35" '' --image-info "$image_file"
check 0 "tavrix-update 1.0.0\nbuilt-in image: device code 0x84, version 1.2" '' --version
# /? is --help, as Windows programs take it.
check 0 '*' '' '/?'
grep -q '^Usage: tavrix-update ' "$out" || fail "/? did not print the help"
# The help describes this program: hostlink.dll and where it is looked for,
# console events for stops, no window and no port path example.
check 0 '*' '' --help
for words in 'through hostlink.dll, looked for' 'in the Windows system folder' \
    'Ctrl-C or Ctrl-Break' '129 the console closed' 'with --simulate only'; do
    tr '\n' ' ' <"$out" | tr -s ' ' | grep -qF -- "$words" || fail "--help does not say '$words'"
done
for words in SIGTERM SIGHUP SIGINT 'display' '1-2.4'; do
    ! grep -qF -- "$words" "$out" || fail "--help says '$words', which is not this program's"
done

# Many units, each in a process of its own: --all on the built-in station
# (four ports: 1-2 fails its CRC, 1-3 is unplugged), and over hostlink.dll,
# which tells no port paths, one unit at a time.
check 1 '*' '' --all --simulate=station
for line in 'summary: 2 of 4 units updated' '1-1 (2012): updated, 1.0 -> 1.2' '1-4 (2012): updated, 1.0 -> 1.2'; do
    grep -qF -- "$line" "$out" || fail "--all --simulate=station: no line '$line'"
done
grep -q '^1-2 (2012): not updated: CRC Mismatch' "$out" || fail "--all --simulate=station: 1-2 did not fail its CRC"

# Two units on a bench over hostlink.dll: the station and its units'
# processes share one simulated bus, and each unit is taken off the bench
# once it is back with its new firmware. --all and --station take them one
# after the other and never write two at once.
record=$(mktemp)
bench_check() {
    local order
    order=$(grep -o '"state":"\(switching\|done\|left\)"' "$out" | cut -d'"' -f4 | tr '\n' ' ')
    case "$order" in
        "switching done left switching done "*) ;;
        *) fail "$1 over hostlink.dll: not two units one after the other: $order"; return ;;
    esac
    if ! grep -qx 'most units written at once: 1' "$record"; then
        fail "$1 over hostlink.dll: two units written at once"; cat "$record"
    elif [ "$(grep -c 'writes begun 1, resets 1, signature valid' "$record")" != 2 ]; then
        fail "$1 over hostlink.dll: not each unit written once"; cat "$record"
    else
        echo "ok: $1 over hostlink.dll: two units, one after the other"
    fi
}
export TAVRIX_SIM_BUS_RECORD
TAVRIX_SIM_BUS_RECORD=$(winepath -w "$record" 2>/dev/null)
scenario=bench
TAVRIX_SIM_SHARED_BUS=wine-all-$$ run --all --json
status=$?
[ "$status" = 0 ] || fail "--all over hostlink.dll on the bench -> status $status (want 0)"
bench_check --all
# A plain pipe: the 32-bit guest has no /dev/fd for a process substitution.
grep summary "$out" | sed 's/"time":"[^"]*",//' |
    grep -qxF '{"summary":{"units":2,"updated":2,"not_updated":0}}' ||
    fail "--all over hostlink.dll: not two units updated"
grep -q 'one unit is taken at a time' "$err" || fail "--all over hostlink.dll does not say it takes one unit at a time"
: >"$out"
TAVRIX_SIM_SHARED_BUS=wine-station-$$ TAVRIX_SIM_SCENARIO=bench wine "$program" --station --json \
    </dev/null >"$out" 2>"$err" &
station=$!
for _ in $(seq 1800); do
    [ "$(grep -c '"state":"left"' "$out")" -ge 2 ] && break
    sleep 0.1
done
bench_check --station
# Another process on the same bus sees the bench empty: both units taken off.
TAVRIX_SIM_SHARED_BUS=wine-station-$$ TAVRIX_SIM_SCENARIO=bench wine "$program" --list \
    </dev/null >/dev/null 2>&1
status=$?
[ "$status" = 2 ] || fail "--list beside the station on its bus -> status $status (want 2, no device)"
# Wine passes SIGINT on as Ctrl-C: with no unit being written it ends the station.
kill -INT "$station"
for _ in $(seq 600); do
    kill -0 "$station" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$station" 2>/dev/null; then
    kill -KILL "$station"
    fail "--station over hostlink.dll did not end after Ctrl-C"
fi
wait "$station"
status=$?
[ "$status" = 0 ] || fail "--station over hostlink.dll stopped by Ctrl-C -> status $status (want 0)"
unset TAVRIX_SIM_BUS_RECORD
rm -f "$record"
scenario=station
# A station reads --image once and its units write the copy it keeps (this
# one is for another device code, so every unit refuses it); the copy is
# gone with the station.
temp_folder=$(winepath -u "$(wine cmd /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')" 2>/dev/null)
check 1 '*' '' --all --simulate=station --image "$image_file"
grep -q '^1-1 (2012): not updated: The device code in the hex file does not match' "$out" ||
    fail "--all --image: the units did not write the station's image"
if [ -n "$temp_folder" ] && ls "$temp_folder" 2>/dev/null | grep -q '^tavrix-image-'; then
    fail "--all --image: the station's copy of the image is left in $temp_folder"
fi
# Only a station starts a unit: not by hand, nor with a made-up environment.
check 64 '' 'tavrix-update: --station-unit is how a station runs each of its units; use --all or --station' --station-unit --simulate
TAVRIX_STATION_PID=1 TAVRIX_UNIT_REPORT=8 check 64 '' '' --station-unit --simulate
scenario=app-older

# From a folder named in Cyrillic, with the temporary folder under it: the
# program starts its units by its own wide name, reads --image and keeps it
# in TEMP, loads --device-library, and names them back in UTF-8. Wine takes
# Linux names in the locale's character set.
sample=$(mktemp -d)/Пример
mkdir -p "$sample/temp"
cp "$program" "$2" "$sample/"
cp "$data/image-0x83-v3.4.hex" "$sample/образ.hex"
windows_path() { LC_ALL=C.UTF-8 winepath -w "$1"; }
sample_image=$(windows_path "$sample/образ.hex")
sample_temp=$(windows_path "$sample/temp")
saved_program=$program
program=$sample/tavrix-update.exe
run_environment=(LC_ALL=C.UTF-8 "TEMP=$sample_temp" "TMP=$sample_temp")
pushd "$sample" >/dev/null || exit 1
scenario=app-older
check 0 '*' '' --all --simulate=fleet --path 1-1
grep -qxF '1-1 (2012): updated, 1.0 -> 1.2; take the unit off' "$out" || fail "from Пример: --all --path 1-1 did not update 1-1"
check 1 '*' '' --all --simulate=fleet --path 1-1 --image "$sample_image"
grep -q '^1-1 (2012): not updated: The device code in the hex file does not match' "$out" ||
    fail "from Пример: the unit did not read the station's copy of образ.hex"
ls "$sample/temp" | grep -q '^tavrix-image-' && fail "from Пример: the station's copy is left in TEMP"
check 0 '*' '' --image-info "$sample_image"
grep -qxF "image: $sample_image" "$out" || fail "from Пример: --image-info does not name образ.hex in UTF-8"
check 0 "0: application, serial \"2012\", product \"Tavrix Device\"\n$image_line" '' \
    --list --device-library "$(windows_path "$sample/$(basename "$2")")"
popd >/dev/null || exit 1
program=$saved_program
run_environment=()
rm -rf "$(dirname "$sample")"

# hostlink.dll is looked for beside the program, never in the current folder.
elsewhere=$(mktemp -d)
cp "$program" "$elsewhere/"
(cd "$bin" && wine "$elsewhere/tavrix-update.exe" --list </dev/null >"$out" 2>"$err")
status=$?
rm -rf "$elsewhere"
if [ "$status" != 3 ] || ! grep -q 'hostlink.dll was not found' "$err"; then
    fail "hostlink.dll in the current folder only -> status $status (want 3, not found)"
else
    echo "ok: hostlink.dll in the current folder only -> 3"
fi

# A reader that goes away never stops the update.
scenario=app-older
TAVRIX_SIM_SCENARIO=app-older wine "$program" </dev/null 2>"$err" | head -n 1 >/dev/null
status=${PIPESTATUS[0]}
if [ "$status" != 0 ] || ! tail -n 1 "$err" | grep -qx -- "$updated"; then
    fail "a closed pipe on standard output -> status $status (want 0)"
else
    echo "ok: a closed pipe on standard output -> 0"
fi
exit $failed
