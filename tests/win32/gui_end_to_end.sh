#!/bin/bash
# End-to-end test of TavrixUpdate.exe under Wine on an X server, driven from
# the keyboard as a user would, with the simulated device as hostlink.dll.
# Usage: gui_end_to_end.sh BIN_FOLDER SCREENSHOT_FOLDER
#   BIN_FOLDER holds TavrixUpdate.exe and the simulated hostlink.dll.
# Needs DISPLAY and the Wine settings of scripts/windows/wine_env.sh; exits
# 77 (skipped) without an X server.
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$1
export GUI_SHOTS=$2
source "$here/../../scripts/windows/gui_driver.sh"

if [ -z "${DISPLAY:-}" ] || ! xdotool getdisplaygeometry >/dev/null 2>&1; then
    echo "no X server: GUI test skipped"
    exit 77
fi
rm -rf "$GUI_SHOTS"
mkdir -p "$GUI_SHOTS"

fail() {
    gui_log "FAILED: $*"
    return 1
}

# A program that ended by "E&xit" returns 0 and leaves no window behind.
exits_cleanly() {
    gui_choose_exit
    gui_wait_exit 20 || fail "E&xit did not end the program" || return 1
    [ "$GUI_PROGRAM_STATUS" = 0 ] || fail "exit code $GUI_PROGRAM_STATUS, expected 0" || return 1
    gui_wait_no_window '^Tavrix Update$' 10 || fail "window left after exit"
}

case_window_and_about_box() {
    gui_start "$bin" window || return 1
    gui_wait_text "$GUI_MAIN_WINDOW" "Update Help" window 20 || fail "menu bar not seen" || return 1

    gui_keys_to "$GUI_MAIN_WINDOW" alt+slash
    local about
    about=$(gui_wait_window '^About Tavrix Update$' 10) || fail "Alt+/ opened no About box" || return 1
    gui_wait_text "$about" "Tavrix Update" about-box 10 || return 1
    # The program's version and the built-in image's (1.2 in every test build).
    local version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$bin/../CMakeCache.txt" 2>/dev/null)
    gui_wait_text "$about" "Version $version" about-box 10 || return 1
    gui_wait_text "$about" "Built-in image: version 1.2" about-box 10 || return 1
    gui_keys_to "$about" Escape
    gui_wait_no_window '^About Tavrix Update$' 10 || fail "Escape left the About box open" || return 1

    gui_keys_to "$GUI_MAIN_WINDOW" alt+question
    about=$(gui_wait_window '^About Tavrix Update$' 10) || fail "Alt+? opened no About box" || return 1
    gui_keys_to "$about" Return
    gui_wait_no_window '^About Tavrix Update$' 10 || fail "OK left the About box open" || return 1

    exits_cleanly
}

case_full_update() {
    export TAVRIX_SIM_SCENARIO=app-older
    gui_start "$bin" full-update || return 1
    gui_choose_update
    # A simulated update can end between two readings, so "Updating Firmware"
    # is read where the run waits: at the downgrade question below.
    gui_wait_text "$GUI_MAIN_WINDOW" "Firmware update ok" full-update-done 120 || return 1
    gui_wait_text "$GUI_MAIN_WINDOW" "Power cycle your unit" full-update-done 10 || return 1
    [ -z "$(gui_windows '^ $')" ] || fail "a warning box came up during the update" || return 1
    # The device reports the image's version once programming is done.
    tr -d '\r' <"$GUI_SHOTS/full-update.out" | grep -qx "Application Version: 1.2" ||
        fail "the device did not report the new version" || return 1

    # The outcome survives the window's own repaints: maximised and restored.
    gui_keys_to "$GUI_MAIN_WINDOW" alt+space x
    gui_wait_text "$GUI_MAIN_WINDOW" "Firmware update ok" full-update-maximised 10 || return 1
    gui_keys_to "$GUI_MAIN_WINDOW" alt+space r
    gui_wait_text "$GUI_MAIN_WINDOW" "Power cycle your unit" full-update-restored 10 || return 1

    exits_cleanly
}

# Below the caption and the menu bar, and line 1: where the bar may stand.
below_menu_y=50

case_progress_while_writing() {
    # The run is held as it sends page 30 of 67: what the window shows then
    # does not depend on how fast the machine writes.
    export TAVRIX_SIM_SCENARIO=hangs-at-page-30
    gui_start "$bin" progress || return 1
    gui_wait_text "$GUI_MAIN_WINDOW" "Update Help" progress-before 20 || return 1
    [ "$(gui_fill_run progress-before $below_menu_y)" = 0 ] ||
        fail "a progress bar before any run" || return 1
    gui_choose_update
    gui_wait_text "$GUI_MAIN_WINDOW" "Do NOT turn power OFF" progress-writing 60 || return 1
    local run=0 width deadline=$((SECONDS + 30))
    width=$(identify-im6.q16 -format %w "$GUI_SHOTS/progress-writing.png")
    # Filled to 30/67 of the bar, which spans the window less its margins.
    while [ $SECONDS -lt $deadline ]; do
        gui_shot "$GUI_MAIN_WINDOW" progress-writing
        run=$(gui_fill_run progress-writing $below_menu_y)
        [ $((run * 100)) -ge $((width * 25)) ] && break
        sleep 0.5
    done
    [ $((run * 100)) -ge $((width * 25)) ] && [ $((run * 100)) -le $((width * 55)) ] ||
        fail "progress bar filled ${run} pixels of a ${width}-pixel window, expected about 30/67" ||
        return 1

    # Ended on the user's Yes while the run is held: the window goes.
    gui_choose_exit
    local confirmation= deadline=$((SECONDS + 10))
    while [ -z "$confirmation" ] && [ $SECONDS -lt $deadline ]; do
        sleep 0.2
        confirmation=$(gui_windows '^Tavrix Update$' | grep -vx "$GUI_MAIN_WINDOW" | head -n 1)
    done
    [ -n "$confirmation" ] || fail "Exit during a run asked nothing" || return 1
    gui_keys_to "$confirmation" y
    gui_wait_exit 20 || fail "Yes did not end the program" || return 1
}

case_downgrade_declined() {
    export TAVRIX_SIM_SCENARIO=newer-firmware
    gui_start "$bin" downgrade || return 1
    gui_choose_update
    local question
    question=$(gui_wait_window '^Ok\?$' 60) || fail "no downgrade question" || return 1
    gui_wait_text "$question" "Replacing with an older firmare" downgrade-question 10 || return 1
    gui_wait_text "$GUI_MAIN_WINDOW" "Updating Firmware" downgrade-running 10 || return 1

    # The run waits for the answer: it is active, so Update Firmware is
    # greyed and Exit asks first; the default answer No keeps the program.
    gui_keys_to "$GUI_MAIN_WINDOW" alt+u
    gui_shot_screen downgrade-menu-during-run
    xdotool key Escape Escape
    gui_choose_exit
    local confirmation= deadline=$((SECONDS + 10))
    while [ -z "$confirmation" ] && [ $SECONDS -lt $deadline ]; do
        sleep 0.2
        confirmation=$(gui_windows '^Tavrix Update$' | grep -vx "$GUI_MAIN_WINDOW" | head -n 1)
    done
    [ -n "$confirmation" ] || fail "Exit during a run asked nothing" || return 1
    gui_wait_text "$confirmation" "Exit anyway?" downgrade-exit-confirmation 10 || return 1
    gui_keys_to "$confirmation" Return
    sleep 1
    kill -0 "$GUI_PROGRAM_PID" 2>/dev/null || fail "the default answer ended the program" || return 1

    # Enter takes the default answer, No: nothing is written.
    gui_keys_to "$question" Return
    gui_wait_no_window '^Ok\?$' 10 || return 1
    gui_wait_text "$GUI_MAIN_WINDOW" "Firmware not updated" downgrade-done 60 || return 1
    gui_wait_text "$GUI_MAIN_WINDOW" "Power cycle your unit" downgrade-done 10 || return 1
    exits_cleanly
}

case_missing_library() {
    # A local folder: in the 32-bit guest the screenshots' folder is a 9p
    # share, and Wine cannot run a program image mapped from it.
    local alone status=0
    alone=$(mktemp -d "${TMPDIR:-/tmp}/tavrix-no-library.XXXXXX") || return 1
    cp "$bin/TavrixUpdate.exe" "$alone/"
    missing_library_from "$alone" || status=$?
    rm -rf "$alone"
    return "$status"
}

missing_library_from() {
    local alone=$1
    # Started from the folder that holds the simulated hostlink.dll: a DLL
    # in the current folder only must not be loaded.
    gui_start "$alone" missing-library "$bin" || return 1
    gui_choose_update
    local warning
    warning=$(gui_wait_window '^ $' 20) || fail "the DLL in the current folder was loaded" || return 1
    gui_wait_text "$warning" "hostlink.dll" missing-library-warning 10 || return 1
    # The box says where the library was looked for.
    gui_wait_text "$warning" "beside" missing-library-warning 10 || return 1
    gui_keys_to "$warning" Return
    gui_wait_no_window '^ $' 10 || return 1
    # No run started: nothing is painted, and the window goes on working.
    sleep 3
    if gui_read "$GUI_MAIN_WINDOW" | grep -q "Updating"; then
        fail "a run started without the library"
        return 1
    fi
    gui_shot "$GUI_MAIN_WINDOW" missing-library-window
    exits_cleanly
}

passed=0
failed=0
for case_name in case_window_and_about_box case_full_update case_progress_while_writing \
    case_downgrade_declined case_missing_library; do
    started=$SECONDS
    if $case_name; then
        passed=$((passed + 1))
        echo "PASS ${case_name#case_} ($((SECONDS - started))s)"
    else
        failed=$((failed + 1))
        echo "FAIL ${case_name#case_} ($((SECONDS - started))s)"
    fi
    unset TAVRIX_SIM_SCENARIO
    gui_kill
done
echo "gui: $passed passed, $failed failed"
echo "screenshots: $GUI_SHOTS"
[ "$failed" = 0 ]
