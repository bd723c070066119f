#!/bin/sh
# Builds the libFuzzer targets with clang in build/fuzz and runs each one for
# a bounded time. Usage: scripts/fuzz.sh [SECONDS]  (per target; default 60,
# or FUZZ_SECONDS). Exits non-zero when a target finds a crash, a sanitizer
# report or a broken property; the input is left in build/fuzz/findings/ and
# belongs, under a name that says what it does, in tests/fuzz_regressions/<target>/.
set -e
cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_SECONDS:-60}}
build=build/fuzz

missing=""
command -v clang++ >/dev/null 2>&1 || missing="$missing clang"
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || missing="$missing libclang-rt-14-dev"
if [ -n "$missing" ]; then
    echo "=== installing$missing"
    if [ "$(id -u)" -eq 0 ]; then apt-get install -y $missing; else sudo apt-get install -y $missing; fi
fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DTAVRIX_FUZZ=ON -DTAVRIX_WARNINGS_AS_ERRORS=ON -DTAVRIX_BUILD_TESTS=OFF -DTAVRIX_BUILD_BENCH=OFF >/dev/null
# The image tool runs during the build; its exit at the end is no finding.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build" -j2 --target fuzz_hex_loader fuzz_reply

status=0
for target in hex_loader reply; do
    corpus="$build/corpus/$target"
    findings="$build/findings"
    mkdir -p "$corpus" "$findings"
    echo "=== fuzz_$target for $seconds s"
    # New inputs go to the first folder; the kept inputs seed the run.
    if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/$target-" \
        "$corpus" "tests/fuzz_regressions/$target"; then
        echo "=== fuzz_$target: FINDING, input in $findings/"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "=== fuzzing: no findings"
exit "$status"
