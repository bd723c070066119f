# Sourced by the Windows scripts: the Wine settings and the helpers that
# start the X server, create the Wine prefix and keep one wineserver up.
#   TAVRIX_MINGW_BUILD  the build tree (default: build/mingw of this checkout)

TAVRIX_SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TAVRIX_MINGW_BUILD=${TAVRIX_MINGW_BUILD:-$TAVRIX_SOURCE_DIR/build/mingw}

export WINEPREFIX=${WINEPREFIX:-$TAVRIX_MINGW_BUILD/wine-prefix}
export WINEARCH=${WINEARCH:-win64}
export WINEDEBUG=-all
# No prompts to install Mono or Gecko.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine turns Linux file names into Windows ones in the locale's character
# set: a folder named outside ASCII (Пример) needs a UTF-8 locale, which a
# bare root such as the 32-bit guest's does not set.
export LC_ALL=C.UTF-8

# Starts Xvfb on a free display unless DISPLAY already names a live server.
tavrix_start_xvfb() {
    if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
        return 0
    fi
    local number
    for number in $(seq 91 120); do
        [ -e "/tmp/.X${number}-lock" ] && continue
        Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
        TAVRIX_XVFB_PID=$!
        export DISPLAY=":$number"
        local tries
        for tries in $(seq 1 50); do
            if xdotool getdisplaygeometry >/dev/null 2>&1; then
                return 0
            fi
            if ! kill -0 "$TAVRIX_XVFB_PID" 2>/dev/null; then
                break
            fi
            sleep 0.1
        done
        kill "$TAVRIX_XVFB_PID" 2>/dev/null || true
        unset TAVRIX_XVFB_PID
    done
    echo "cannot start Xvfb" >&2
    return 1
}

tavrix_stop_xvfb() {
    if [ -n "${TAVRIX_XVFB_PID:-}" ]; then
        kill "$TAVRIX_XVFB_PID" 2>/dev/null || true
        wait "$TAVRIX_XVFB_PID" 2>/dev/null || true
        unset TAVRIX_XVFB_PID
    fi
}

# Creates the prefix once: no window manager takes over Wine's windows (so
# a closing window costs no delay), a crashing program ends with a backtrace
# on standard error instead of waiting in a crash dialog, and Wine's own
# fonts are installed.
tavrix_ensure_wine_prefix() {
    if [ -f "$WINEPREFIX/.tavrix-prefix-v2" ]; then
        return 0
    fi
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || return 1
    local settings="$WINEPREFIX/tavrix-settings.reg"
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n"Decorated"="Y"\n\n[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\n"ShowCrashDialog"=dword:00000000\n' \
        >"$settings"
    wine regedit "$settings" >/dev/null 2>&1 || return 1
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
    touch "$WINEPREFIX/.tavrix-prefix-v2"
}

# One wineserver for the whole session, started apart from any pipe, so
# that no later Wine process hands its pipes to a server that outlives it.
# A server still lingering from earlier Wine processes of this prefix (the
# prefix belongs to this build tree) is ended first.
tavrix_start_wineserver() {
    tavrix_stop_wineserver
    wineserver -p </dev/null >/dev/null 2>&1 || return 1
    wine cmd /c exit </dev/null >/dev/null 2>&1
}

tavrix_stop_wineserver() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
}
