# Sourced by the GUI tests: drives TavrixUpdate.exe under Wine on an X
# server as a user would, from the keyboard, and reads the window back by
# OCR. Expects DISPLAY and the Wine settings of wine_env.sh.
#   GUI_SHOTS  folder for the screenshots of each state

GUI_SHOTS=${GUI_SHOTS:-/tmp}
GUI_PROGRAM_PID=
GUI_PROGRAM_STATUS=
GUI_MAIN_WINDOW=

gui_log() { echo "gui: $*" >&2; }

# Prints the id of the first window whose title matches the regular
# expression; fails after timeout seconds. (xdotool search --sync may end
# with success and nothing found, so the result is polled instead.)
gui_wait_window() {
    local pattern=$1 timeout=${2:-20} deadline found
    deadline=$((SECONDS + timeout))
    while [ $SECONDS -lt $deadline ]; do
        found=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
        if [ -n "$found" ]; then
            echo "$found"
            return 0
        fi
        sleep 0.2
    done
    gui_log "no window titled /$pattern/ within ${timeout}s"
    return 1
}

# Every visible window whose title matches, one id a line.
gui_windows() {
    xdotool search --onlyvisible --name "$1" 2>/dev/null
}

gui_wait_no_window() {
    local pattern=$1 timeout=${2:-20} deadline
    deadline=$((SECONDS + timeout))
    while [ $SECONDS -lt $deadline ]; do
        [ -z "$(gui_windows "$pattern")" ] && return 0
        sleep 0.2
    done
    gui_log "window /$pattern/ still there after ${timeout}s"
    return 1
}

# Starts the program from a folder (with or without hostlink.dll beside it)
# and waits for its main window. Standard output goes to $GUI_SHOTS/NAME.out.
# WORKING_FOLDER, when given, is the current folder the program starts in
# (by default its own folder).
gui_start() {
    local folder=$1 name=$2 working=${3:-$1}
    folder=$(cd "$folder" && pwd)
    GUI_PROGRAM_STATUS=
    # The main window is told apart by its title: none may be left over.
    gui_wait_no_window '^Tavrix Update$' 10 || return 1
    (cd "$working" && exec wine "$folder/TavrixUpdate.exe") >"$GUI_SHOTS/$name.out" \
        2>"$GUI_SHOTS/$name.err" </dev/null &
    GUI_PROGRAM_PID=$!
    GUI_MAIN_WINDOW=$(gui_wait_window '^Tavrix Update$' 30) || return 1
}

# Keys go to the window that has the keyboard focus. Without a window
# manager Wine moves the focus only when a window is clicked, so the
# caption is clicked first (away from the system menu icon).
gui_keys_to() {
    local window=$1
    shift
    xdotool mousemove --window "$window" 60 8 click 1
    sleep 0.3
    local key
    for key in "$@"; do
        xdotool key --delay 100 "$key"
        sleep 0.3
    done
}

gui_choose_update() { gui_keys_to "$GUI_MAIN_WINDOW" alt+u p; }
gui_choose_exit() { gui_keys_to "$GUI_MAIN_WINDOW" alt+u x; }

gui_shot() {
    local window=$1 name=$2
    import -window "$window" "$GUI_SHOTS/$name.png" 2>/dev/null
}

# The whole screen: open menus and boxes are windows of their own.
gui_shot_screen() {
    import -window root "$GUI_SHOTS/$1.png" 2>/dev/null
}

# The text of a window as OCR reads it from a twice-enlarged grey picture,
# runs of spaces made one.
gui_read() {
    local window=$1 picture
    picture=$(mktemp --suffix=.png)
    import -window "$window" "$picture" 2>/dev/null &&
        convert-im6.q16 "$picture" -colorspace Gray -resize 200% "$picture" &&
        tesseract "$picture" - 2>/dev/null | tr -s ' \t'
    rm -f "$picture"
}

# Waits until OCR finds the text (spaces made one) in the window; keeps the
# last picture as NAME.png.
gui_wait_text() {
    local window=$1 text=$2 name=$3 timeout=${4:-60} deadline seen
    text=$(echo "$text" | tr -s ' ')
    deadline=$((SECONDS + timeout))
    while [ $SECONDS -lt $deadline ]; do
        seen=$(gui_read "$window")
        if grep -qF -- "$text" <<<"$seen"; then
            gui_shot "$window" "$name"
            return 0
        fi
        sleep 0.5
    done
    gui_shot "$window" "$name"
    gui_log "\"$text\" not seen within ${timeout}s; last read: $(echo "$seen" | tr '\n' '|')"
    return 1
}

# The longest row of a progress bar's fill (Wine's highlight colour, which
# its captions share) in screenshot NAME below row FROM_Y, in pixels; 0
# when no bar is filled there.
gui_fill_run() {
    convert-im6.q16 "$GUI_SHOTS/$1.png" -depth 8 txt:- | awk -F'[,:() ]+' -v from="$2" '
        NR > 1 && $2 >= from {
            x = $1; y = $2; r = $3; g = $4; b = $5
            fill = b > 200 && r < 100 && g > 100
            if (fill && y == lastY && x == lastX + 1) run++; else run = fill
            if (run > longest) longest = run
            lastX = x; lastY = y
        }
        END { print longest + 0 }'
}

# Waits for the program to end; its exit status is left in GUI_PROGRAM_STATUS.
gui_wait_exit() {
    local timeout=${1:-20} deadline
    deadline=$((SECONDS + timeout))
    while kill -0 "$GUI_PROGRAM_PID" 2>/dev/null; do
        if [ $SECONDS -ge $deadline ]; then
            gui_log "program still running after ${timeout}s"
            return 1
        fi
        sleep 0.2
    done
    wait "$GUI_PROGRAM_PID"
    GUI_PROGRAM_STATUS=$?
    GUI_PROGRAM_PID=
}

# Ends a program left running by a failed case, so the next case starts clean.
gui_kill() {
    if [ -n "$GUI_PROGRAM_PID" ] && kill -0 "$GUI_PROGRAM_PID" 2>/dev/null; then
        kill "$GUI_PROGRAM_PID" 2>/dev/null
        wait "$GUI_PROGRAM_PID" 2>/dev/null
    fi
    GUI_PROGRAM_PID=
    wine taskkill /f /im TavrixUpdate.exe >/dev/null 2>&1
    gui_wait_no_window '^Tavrix Update$' 10 >/dev/null 2>&1
}
