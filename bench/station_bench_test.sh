#!/bin/sh
# The station benchmark against a stand-in program: its figures when every
# unit is updated, and a failure (exit 1, the batch named) when a batch did
# not update every unit, whatever the program's exit status says.
# Usage: station_bench_test.sh BENCH STAND_IN
set -u
bench=$1 stand_in=$2
failed=0
check() {  # check WHAT EXPECTED_STATUS TEXT... ; runs "$run"
    what=$1 expected=$2
    shift 2
    output=$(eval "$run" 2>&1)
    status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "FAIL $what: exit $status, expected $expected"; echo "$output"; failed=1; return
    fi
    for text in "$@"; do
        if ! printf '%s\n' "$output" | grep -qF -- "$text"; then
            echo "FAIL $what: no \"$text\" in:"; echo "$output"; failed=1; return
        fi
    done
    echo "ok $what"
}

run='"$bench" --runs 1 "$stand_in"'
check "all updated" 0 "round 1: 1: " "8: " "CPU per unit"
if printf '%s\n' "$output" | grep -q 'failed\|n/a'; then echo "FAIL all updated: $output"; failed=1; fi

run='STAND_IN_FAIL_PORT=1-3 "$bench" --runs 2 "$stand_in"'
check "a unit not updated" 1 \
    "4 unit(s), round 1: not every unit was updated: it ended with exit status 1; the summary says 3 of 4 units were updated" \
    "8 unit(s), round 2: not every unit was updated" "stand-in: 7 of 8 updated"

run='STAND_IN_FAIL_PORT=1-8 STAND_IN_EXIT=0 "$bench" --runs 1 "$stand_in"'
check "a summary short of units under exit 0" 1 \
    "8 unit(s), round 1: not every unit was updated: the summary says 7 of 8 units were updated" \
    "    8       n/a"

run='STAND_IN_FAIL_PORT=1-1 "$bench" --runs 3 "$stand_in"'
check "no unit updated" 1 "1 unit(s), round 1: not every unit was updated"
if printf '%s\n' "$output" | grep -q 'round 2'; then echo "FAIL: a second round after nothing updated"; failed=1; fi

run='"$bench" --runs 1 /nonexistent/tavrix-update'
check "no program" 1 "cannot start /nonexistent/tavrix-update"

exit $failed
