#!/bin/sh
# tavrix-update --console on each simulated scenario: exit status and the
# exact standard output (the JSON listing parsed, field by field). Usage: console_scenarios.sh TAVRIX_UPDATE LIBTAVRIX_SIM
updater=$1
simlib=$2
data="$(cd "$(dirname "$0")/../data" && pwd)"
failed=0

err=$(mktemp) || exit 1
json=$(mktemp) || exit 1
trap 'rm -f "$err" "$json"' EXIT

# Standard input: $answers (empty: none).
answers=
check() {  # expected-status expected-stdout args...
    want_status=$1; want_out=$2; shift 2
    out=$(printf "$answers" | "$updater" --console "$@" 2>"$err")
    status=$?
    if [ "$status" != "$want_status" ] || [ "$out" != "$(printf "$want_out")" ]; then
        echo "FAIL: $* -> status $status (want $want_status), stdout:"; printf '%s\n' "$out"
        cat "$err"
        failed=1
    else
        echo "ok: $* -> $status"
    fi
}

# The last check's standard error holds this line.
check_error() {  # line
    if ! grep -qxF -- "$1" "$err"; then
        echo "FAIL: standard error lacks: $1"; cat "$err"; failed=1
    fi
}

check 0 'Bootload is enabled\nApplication Version: 1.0\nApplication Version: 1.2' --simulate
check 0 'Application Version: 1.0\nApplication Version: 1.2' --simulate=bootloader
check 1 'Bootload is enabled\nApplication Version: 2.0\n\nReplacing with an older firmare ?' --simulate=newer-firmware
check 2 '' --simulate=no-device
check 1 'Bootload is enabled' --simulate=never-returns
check 1 'Bootload is enabled\nApplication Version: 1.0' --simulate=crc-failure
check 0 'Bootload is enabled\nApplication Version: 1.0\nApplication Version: 1.2' --device-library "$simlib"
check 3 '' --device-library /nonexistent/libnothing.so
grep -q 'or try --simulate$' "$err" || { echo "FAIL: no next step for a missing library:"; cat "$err"; failed=1; }
check 64 '' --simulate=unknown-scenario

# The command line's own forms and errors.
check 0 'Application Version: 1.0\nApplication Version: 1.2' --scenario=bootloader
check 0 'Bootload is enabled\nApplication Version: 1.0\nApplication Version: 1.2' --device-library="$simlib"
check 64 '' --device-library ""
check 64 '' --bogus --help
check 0 'Bootload is enabled\nApplication Version: 2.0\n\nReplacing with an older firmare ?\nApplication Version: 1.2' --simulate=newer-firmware --yes
check 0 '' --simulate=bootloader --quiet
# Quiet: the outcome line alone (its time is the machine's).
if ! grep -qx 'updated the device: 1\.0 -> 1\.2, 67 pages, [0-9.]* s, signature verified' "$err" ||
    [ "$(wc -l <"$err")" != 1 ]; then
    echo "FAIL: --quiet: standard error is not the outcome line alone:"; cat "$err"; failed=1
fi

# Answers from a pipe are read as from a terminal, and echoed.
answers='y\n'
check 0 'Bootload is enabled\nApplication Version: 2.0\n\nReplacing with an older firmare ?\nApplication Version: 1.2' --simulate=newer-firmware
check_error '??? Ok?: Replacing with an older firmare: write this image anyway? [y/N] y'
answers='n\n'
check 1 'Bootload is enabled\nApplication Version: 2.0\n\nReplacing with an older firmare ?' --simulate=newer-firmware
check_error '??? Ok?: Replacing with an older firmare: write this image anyway? [y/N] n'
answers=''

# The command line's refusals that once let a wrong run through.
check 64 '' --path= --list --simulate
check 64 '' --device-library= --list
check 64 '' --image= --simulate
check 64 '' --simulate -- --list
check 64 '' --yes=no --simulate

# Looking without writing.
image_line='image (built-in): device code 0x84, version 1.2, 67 pages'
check 0 "0: application, serial \"2012\", product \"Tavrix Device\"\n$image_line" --list --simulate
check 2 "$image_line" --list --simulate=no-device
check_error 'tavrix-update: no device found'
check 2 "$image_line" --list --simulate=bootloader --index 1
check_error 'tavrix-update: no device at index 1; found 1 device (index 0)'
# --json: one UTF-8 document that ends its line; its fields, values and key order.
"$updater" --console --list --json --simulate=bootloader >"$json" 2>"$err"
status=$?
if [ "$status" != 0 ] || ! /usr/bin/python3 -c '
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
expected = {
    "counted": True,
    "devices": [{"index": 0, "mode": "bootloader", "serial": "ar5w2~", "product": "Tavrix Device",
                 "port_path": None, "access": None}],
    "image": {"source": "built-in", "device_code": 132, "version": "1.2", "page_count": 67},
}
assert text.endswith("\n"), "the last line is not ended"
assert json.dumps(json.loads(text)) == json.dumps(expected), "not the expected listing"
' "$json"; then
    echo "FAIL: --list --json --simulate=bootloader -> status $status (want 0), stdout:"
    cat "$json"; cat "$err"; failed=1
else
    echo "ok: --list --json --simulate=bootloader -> 0"
fi
check 0 "image: $data/image-0x83-v3.4.hex\ndevice code: 0x83\nversion: 3.4\nlast page: 0x3E\npage count: 2\ndata bytes: 35" --image-info "$data/image-0x83-v3.4.hex"

# A refused image file: its reason, status 1, and no device looked at.
check 1 '' --simulate --image "$data/no-end-record.hex"
check 1 '' --simulate --image "$data/lower-case-digit.hex"
# Windows tools end lines in CR LF: a file may.
check 0 "image: $data/crlf.hex\ndevice code: 0x84\nversion: 1.0\nlast page: 0x7C\npage count: 2\ndata bytes: 6" --image-info "$data/crlf.hex"
# Its SHA-256 is that of the bytes as they are on disk, CR LF and all.
sha=$(sha256sum < "$data/crlf.hex" | cut -d' ' -f1)
check 0 "{\"image\":{\"source\":\"$data/crlf.hex\",\"device_code\":132,\"version\":\"1.0\",\"last_page\":124,\"page_count\":2,\"data_bytes\":6,\"size\":51,\"sha256\":\"$sha\"}}" --image-info --json "$data/crlf.hex"
# An accepted one for another device code reaches the device's own check.
check 1 'Bootload is enabled\nApplication Version: 1.0' --simulate --image "$data/image-0x83-v3.4.hex"
exit $failed
