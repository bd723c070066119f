#!/bin/sh
# tavrix-update links no Qt, X11, XCB or GTK library: a machine without a
# desktop installs none. Copied away from the window program that a build
# puts beside it, it runs in the terminal; on a named display it says in one
# line how to get the window, and without one it says nothing of it.
# Usage: program_without_window.sh TAVRIX_UPDATE
set -u
updater=$1
failed=0
needed=$(objdump -p "$updater" | sed -n 's/^ *NEEDED *//p')
toolkit=$(printf '%s\n' "$needed" | grep -E '^lib(Qt|X11|xcb|gtk|gdk)' || true)
if [ -n "$toolkit" ]; then
    echo "FAIL: $(basename "$updater") links" $toolkit; failed=1
else
    echo "ok: links" $needed
fi

alone=$(mktemp -d) || exit 1
trap 'rm -rf "$alone"' EXIT
cp "$updater" "$alone/tavrix-update"
hint="tavrix-update: the window is not installed (apt install tavrix-update-gui); running in the terminal"
check() {  # lines-about-the-window env-assignments...
    want=$1; shift
    # no-device: a console run that ends at once with status 2.
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" \
        "$alone/tavrix-update" --simulate=no-device </dev/null >/dev/null 2>"$alone/err"
    status=$?
    lines=$(grep -c window "$alone/err")
    if [ $status != 2 ] || [ "$lines" != "$want" ] || { [ "$want" = 1 ] && ! grep -qxF "$hint" "$alone/err"; }; then
        echo "FAIL: $* -> status $status (want 2), standard error:"; cat "$alone/err"; failed=1
    else
        echo "ok: $*"
    fi
}
check 1 DISPLAY=:0
check 1 WAYLAND_DISPLAY=wayland-0
check 1 QT_QPA_PLATFORM=offscreen
check 0 DISPLAY=
exit $failed
