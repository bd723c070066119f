#!/bin/bash
# scripts/windows/wine_launch.sh, the emulator the tests run through: a
# program that Wine does not start, or that writes no line, fails with a note
# and what Wine said; a program that writes gets its input, output, standard
# error and exit status as under plain Wine; a stopped launcher passes the
# signal on, keeps the program's standard error, ends by that signal and
# leaves no temporary folder.
# Usage: wine_launch_test.sh PROBE_FOLDER LAUNCHER [LAUNCHER_OPTION...]
#   PROBE_FOLDER holds wine_launch_probe.exe and wine_launch_needs_absent.exe
#   (whose DLL is elsewhere).
# Needs the Wine settings of scripts/windows/wine_env.sh (the ctest preset's).
set -u
folder=$1
shift
launcher=("$@")
probe=$folder/wine_launch_probe.exe
failed=0

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
out=$work/out err=$work/err

fail() {
    echo "FAIL: $*"; echo "--- stdout:"; cat "$out"; echo "--- stderr:"; cat "$err"; failed=1
}

# Nothing on standard output: the note with the exit status, then what Wine
# (or the program) said. STATUS is the exact status, or "nonzero".
#   name | status | words on standard error | program | arguments
no_line_cases=(
    "no such program|nonzero|failed to open|$folder/no-such-program.exe|"
    "a DLL it needs is missing|nonzero|err:module:import_dll Library wine_launch_absent.dll|$folder/wine_launch_needs_absent.exe|"
    "standard error only|5|probe: nothing on standard output|$probe|silent 5"
)
# The first line of standard error that holds the fixed string $1, or 0.
line_of() { grep -n -m1 -F -- "$1" "$err" | cut -d: -f1 | grep . || echo 0; }
for case in "${no_line_cases[@]}"; do
    IFS='|' read -r name want_status words program arguments <<<"$case"
    read -r -a arguments <<<"$arguments"
    "${launcher[@]}" "$program" "${arguments[@]}" </dev/null >"$out" 2>"$err"
    status=$?
    note_line=$(line_of "ended with exit status $status without a line on standard output: Wine started nothing")
    words_line=$(line_of "$words")
    if [ "$want_status" = nonzero ] && [ "$status" = 0 ]; then
        fail "$name: exit status 0 (want another)"
    elif [ "$want_status" != nonzero ] && [ "$status" != "$want_status" ]; then
        fail "$name: exit status $status (want $want_status)"
    elif [ -s "$out" ]; then
        fail "$name: standard output is not empty"
    elif [ "$note_line" = 0 ] || [ "$words_line" = 0 ]; then
        fail "$name: standard error lacks the note with exit status $status, or: $words"
    elif [ "$words_line" -lt "$note_line" ]; then
        fail "$name: what Wine said comes before the note"
    else
        echo "ok: $name -> $status, the note, then: $words"
    fi
done

# A program that writes: the same bytes, standard error and status as under
# plain Wine, with the line it read from standard input; no note, and none of
# Wine's messages.
arguments=(echo 7 one "two  words" "")
printf 'answer\n' | wine "$probe" "${arguments[@]}" >"$work/plain-out" 2>"$work/plain-err"
plain_status=$?
printf 'answer\n' | "${launcher[@]}" "$probe" "${arguments[@]}" >"$out" 2>"$err"
status=$?
if [ "$plain_status" != 7 ] || ! tr -d '\r' <"$work/plain-out" | grep -qx 'read: answer'; then
    cp "$work/plain-out" "$out"; cp "$work/plain-err" "$err"
    fail "the probe under plain Wine: exit status $plain_status, or no 'read: answer'"
elif [ "$status" != "$plain_status" ]; then
    fail "a program that writes: exit status $status (want $plain_status)"
elif ! cmp -s "$out" "$work/plain-out"; then
    fail "a program that writes: standard output differs from plain Wine's"
elif ! cmp -s "$err" "$work/plain-err"; then
    fail "a program that writes: standard error differs from plain Wine's"
else
    echo "ok: a program that writes -> $status, its output and standard error unchanged"
fi

# Stopped while the program waits on standard input, after its first line.
launcher_folders() {
    local folder count=0
    for folder in "$TMPDIR"/wine-launch.*; do
        [ -e "$folder" ] && count=$((count + 1))
    done
    echo "$count"
}
: >"$out"
for signal in TERM INT; do
    export TMPDIR=$work/tmp-$signal
    mkdir -p "$TMPDIR"
    rm -f "$work/in" "$work/out-pipe"
    mkfifo "$work/in" "$work/out-pipe"
    exec 4<>"$work/in"
    # A subshell, so that SIGINT is not ignored as in a background command;
    # without the pipe's other end (4), so that the probe ends at the latest
    # when this script closes it.
    (exec "${launcher[@]}" "$probe" wait) <"$work/in" >"$work/out-pipe" 2>"$err" 4>&- &
    pid=$!
    exec 5<"$work/out-pipe"
    if ! read -r -t 60 first <&5 || [ "${first%$'\r'}" != ready ]; then
        kill -KILL "$pid" 2>/dev/null
        fail "SIG$signal: the probe did not start"
    else
        kept=$(launcher_folders)
        kill -s "$signal" "$pid"
        # Only a launcher that keeps the signal from the program outlives this.
        sleep 60 >/dev/null 2>&1 &
        sleeper=$!
        wait -n -p ended "$pid" "$sleeper"
        status=$?
        if [ "$ended" = "$sleeper" ]; then
            kill -KILL "$pid"
            wait "$pid"
            status=hung
        else
            kill "$sleeper"
        fi
        want=$((128 + $(kill -l "$signal")))
        left=$(launcher_folders)
        if [ "$status" = hung ]; then
            fail "SIG$signal: the launcher had not ended 60 s later (is the signal passed on?)"
        elif [ "$kept" != 1 ]; then
            fail "SIG$signal: $kept temporary folders while the program ran (want 1)"
        elif [ "$status" != "$want" ]; then
            fail "SIG$signal: exit status $status (want $want)"
        elif [ "$left" != 0 ]; then
            fail "SIG$signal: the temporary folder is left"
        elif ! grep -qxF 'probe: waiting on standard input' <(tr -d '\r' <"$err"); then
            fail "SIG$signal: the program's standard error is lost"
        else
            echo "ok: SIG$signal -> $status, the program's standard error kept, no temporary folder left"
        fi
    fi
    exec 4>&- 5<&-
    unset TMPDIR
done

exit "$failed"
