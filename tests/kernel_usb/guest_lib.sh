# Sourced by the scenarios inside the kernel-USB guest. $config (from the
# kernel command line) names the file with the build's paths and ids.
. "$config"
gadgets=/sys/kernel/config/usb_gadget

# Reads the programs of a scenario, and their libraries, into the guest's
# cache once: a file read from the host later would stall the guest, and
# its instruction clock would skip ahead over the stall.
warm_up() {
    for program in "$tavrix_update" "$gadget_device" "$kernel_usb_bench" "$udevadm"; do
        cat "$program"
        ldd "$program" | sed -n 's/.*=> \(\/[^ ]*\).*/\1/p' | xargs cat
    done > /dev/null 2>&1
}
warm_up

say() { echo "kernel-usb: $*"; }
die() {
    say "FAILED: $*"
    for log in /run/device*.log /run/station.log /run/station.err; do
        [ -f "$log" ] && sed "s|^|  $(basename "$log"): |" "$log"
    done
    for d in /sys/bus/usb/devices/*-*; do
        [ -f "$d/serial" ] && say "on the bus: $(basename "$d") serial $(cat "$d/serial")"
    done
    exit 1
}

# A gadget for unit N on dummy_udc.N, with one FunctionFS function, its
# device program started on it (extra options are the program's). The
# flash lives in $share/flashN across device program runs.
plug() {
    unit=$1; shift
    g=$gadgets/tavrix$unit
    if [ ! -d "$g" ]; then
        mkdir "$g" "$g/strings/0x409" "$g/configs/c.1" "$g/functions/ffs.tavrix$unit" || return 1
        echo "$vendor_id" > "$g/idVendor"
        echo "$product_id" > "$g/idProduct"
        echo "Tavrix Device" > "$g/strings/0x409/product"
        echo "Tavrix" > "$g/strings/0x409/manufacturer"
        ln -s "$g/functions/ffs.tavrix$unit" "$g/configs/c.1/"
        mkdir -p "/run/ffs$unit"
        mount -t functionfs "tavrix$unit" "/run/ffs$unit" || return 1
    fi
    rm -f "/run/ready$unit"
    "$gadget_device" serve --ffs "/run/ffs$unit" --gadget "$g" --udc "dummy_udc.$unit" \
        --state "$share/flash$unit" --ready "/run/ready$unit" "$@" 2>"/run/device$unit.log" &
    eval "device_pid$unit=\$!"
    wait_for_serial "$unit" "" || return 1
}

# Waits until unit N is bound and the host has enumerated it (with the
# serial string SERIAL when given).
wait_for_serial() {
    unit=$1 serial=$2 tries=0
    # dummy_hcd's host side is the guest's only USB controller: UDC N is bus N+1.
    bus=$((unit + 1))
    while [ $tries -lt 300 ]; do
        for d in /sys/bus/usb/devices/$bus-*; do
            [ -f "$d/serial" ] && [ -f "/run/ready$unit" ] || continue
            read -r now_serial < "$d/serial"
            [ -z "$serial" ] || [ "$now_serial" = "$serial" ] || continue
            return 0
        done
        sleep 0.2
        tries=$((tries + 1))
    done
    say "unit $unit never enumerated${serial:+ as $serial}"
    cat "/run/device$unit.log"
    return 1
}

# The port path of unit N: the one port of its UDC's root hub.
port_of() { echo "$(($1 + 1))-1"; }

# Polls COMMAND every 0.2 s for at most SECONDS of the guest's own time,
# which counts instructions: a loaded host cannot shorten it.
wait_until() {
    seconds=$1; shift
    tries=$((seconds * 5))
    while ! "$@"; do
        [ "$tries" -gt 0 ] || return 1
        sleep 0.2
        tries=$((tries - 1))
    done
}

# Unit N is back on the bus after its restart: bound three times (as it
# came, in its bootloader, in its application again).
restarted() { [ "$(grep -c "bind as" "/run/device$1.log")" -ge 3 ]; }

# Stops unit N's device program; it saves the flash and unbinds.
unplug() {
    eval "pid=\$device_pid$1"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

# Runs the updater in the console with ANSWER on standard input; sets
# $status and leaves its output in /run/update.log (a write to the share
# would stall the guest, and its instruction clock would skip ahead).
update() {
    answer=$1; shift
    echo "$answer" | "$tavrix_update" --console "$@" >/run/update.log 2>&1
    status=$?
    say "tavrix-update --console $* exited with $status"
    sed 's/^/  | /' /run/update.log | tail -n 20
}

expect_status() {
    [ "$status" = "$1" ] || die "exit status $status, expected $1"
}

# Unit N's flash holds the built-in image, signed (or, with "not", does not).
expect_flash() {
    if [ "$1" = not ]; then
        "$gadget_device" check --state "$share/flash$2" && die "unit $2 holds the image"
    else
        "$gadget_device" check --state "$share/flash$1" || die "unit $1 does not hold the image"
    fi
    return 0
}

# udevd with no rules: it still passes every event on to libusb, without
# the host's rules running their programs over the 9p root, whose waits
# would let the guest's instruction clock run ahead.
start_udevd() {
    for rules in /lib/udev/rules.d /etc/udev/rules.d; do
        [ -d "$rules" ] && mount -t tmpfs none "$rules"
    done
    "$udevd" --daemon || die "udevd did not start"
    udevadm_settle
}

udevadm_settle() { "$udevadm" settle --timeout=30 2>/dev/null || true; }

# --- The station ---
# Its JSON Lines go to /run/station.log: a write to the share would stall
# the guest, and its clock would skip ahead.

# Runs tavrix-update with ARGS and --json to its end; sets $status.
station_run() {
    "$tavrix_update" "$@" --json </dev/null >/run/station.log 2>/run/station.err
    status=$?
    say "tavrix-update $* --json exited with $status"
    sed 's/^/  | /' /run/station.log | grep -v '"state":"writing"'
    sed 's/^/  ! /' /run/station.err
}

# Starts tavrix-update with ARGS and --json in the background.
station_start() {
    "$tavrix_update" "$@" --json </dev/null >/run/station.log 2>/run/station.err &
    station_pid=$!
    say "tavrix-update $* --json started"
}

# Stops the background station with SIGTERM and waits for it; sets $status.
station_stop() {
    kill -TERM "$station_pid"
    wait "$station_pid"
    status=$?
    say "the station exited with $status"
    sed 's/^/  | /' /run/station.log | grep -v '"state":"writing"'
    sed 's/^/  ! /' /run/station.err
}

# The port of every JSON line in STATE, one a line.
ports_in() {
    sed -n "s/.*\"port\":\"\([^\"]*\)\".*\"state\":\"$1\".*/\1/p" /run/station.log
}

# Port PORT has a JSON line in STATE.
reached() { ports_in "$2" | grep -qx "$1"; }

# The JSON lines in STATE name exactly the ports given, each once.
expect_ports() {
    state=$1; shift
    got=$(ports_in "$state" | sort | tr '\n' ' ')
    want=$(for port in "$@"; do echo "$port"; done | sort | tr '\n' ' ')
    [ "$got" = "$want" ] || die "\"$state\" lines for ports [$got], expected [$want]"
}
