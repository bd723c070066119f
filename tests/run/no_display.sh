#!/bin/sh
# A display that is named but gone, or a Qt platform that cannot start: the
# program says so in one line and runs in the terminal, instead of letting
# the window toolkit end it.
# Usage: no_display.sh TAVRIX_UPDATE
updater=$1
failed=0

# A display number nobody serves, as a file socket or an abstract one.
number=187
while [ -e /tmp/.X11-unix/X$number ] || grep -q "X11-unix/X$number\$" /proc/net/unix 2>/dev/null; do
    number=$((number + 100))
done
runtime=$(mktemp -d) || exit 1
trap 'rm -rf "$runtime"' EXIT

check() {  # expected-names env-assignments...
    names=$1; shift
    # no-device: a console run that ends at once with status 2.
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" "$@" \
        "$updater" --simulate=no-device </dev/null >/dev/null 2>"$runtime/err"
    status=$?
    want="tavrix-update: cannot connect to the display ($names); running in the terminal"
    lines=$(grep -c 'display' "$runtime/err")
    if [ "$status" != 2 ] || ! grep -qxF "$want" "$runtime/err" || [ "$lines" != 1 ]; then
        echo "FAIL: $* -> status $status (want 2), standard error:"; cat "$runtime/err"
        failed=1
    else
        echo "ok: $*"
    fi
}

check "DISPLAY=:$number" DISPLAY=:$number
check "WAYLAND_DISPLAY=tavrix-gone" WAYLAND_DISPLAY=tavrix-gone
check "WAYLAND_DISPLAY=tavrix-gone, DISPLAY=:$number" WAYLAND_DISPLAY=tavrix-gone DISPLAY=:$number
# An empty platform counts as unset; a named one is tried as Qt would.
check "DISPLAY=:$number" QT_QPA_PLATFORM= DISPLAY=:$number
check "QT_QPA_PLATFORM=xcb, DISPLAY=:$number" QT_QPA_PLATFORM=xcb DISPLAY=:$number
check "QT_QPA_PLATFORM=tavrix-none: no platform plugin tavrix-none" QT_QPA_PLATFORM=tavrix-none
exit $failed
