#!/bin/bash
# The bash completion offers every option --help lists and every scenario,
# and completes values after "--opt=", "--opt VALUE" and in files.
# Usage: completion_check.sh TAVRIX_UPDATE COMPLETION_FILE
updater=$1
. "$2" || exit 1
failed=0

# The words typed so far, the last one being completed.
completions() {
    COMP_WORDS=(tavrix-update "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _tavrix_update
    [ ${#COMPREPLY[@]} = 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

check() {  # expected words...
    want=$1; shift
    got=$(completions "$@")
    if [ "$got" != "$want" ]; then
        echo "FAIL: '$*' -> '$got' (want '$want')"; failed=1
    else
        echo "ok: '$*' -> '$got'"
    fi
}

check '--list ' --li
check '--image --image-info ' --ima
check 'never-returns newer-firmware ' --simulate = ne
# Without '=' among the word breaks the option stays in the word.
check '--simulate=bootloader ' --simulate=bo
check 'bootloader ' --scenario boo
check 'crc-failure ' --simulate c
check '--list ' --simulate --li
check '--scenario=bootloader ' --scenario=boo
check '' --index ''
data=$(cd "$(dirname "$0")/../data" && pwd)
check "$data/crlf.hex " --image "$data/crl"
check "$data/crlf.hex " --image-info = "$data/crl"

# After --image-info and after "--" only files, and never one --image-info
# would take for an option.
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/-dash.hex" "$scratch/image.hex"
( cd "$scratch" || exit 1
  check 'image.hex ' --image-info ''
  check '' --image-info -
  check '-dash.hex ' --image-info -- -
  check '-dash.hex image.hex ' --image-info -- ''
  exit $failed ) || failed=1

# In step with --help: its options, and its scenarios.
helped=$("$updater" --help | grep -o -- '--[a-z][a-z-]*' | sort -u | tr '\n' ' ')
offered=$(completions -- | tr ' ' '\n' | grep -v '=$' | grep . | sort -u | tr '\n' ' ')
[ "$helped" = "$offered" ] || { echo "FAIL: --help lists '$helped', completion '$offered'"; failed=1; }
scenarios=$("$updater" --help | sed -n '/^Scenarios for --simulate:/,/^$/p' |
    sed 's/^Scenarios for --simulate://; s/(default)//' | tr -s ' ,.\n' '\n' | grep . | sort |
    tr '\n' ' ')
offered=$(completions --simulate = '')
[ "$scenarios" = "$offered" ] || { echo "FAIL: --help scenarios '$scenarios', completion '$offered'"; failed=1; }
exit $failed
