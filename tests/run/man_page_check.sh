#!/bin/sh
# The man page formats without a warning and documents every option that
# --help lists. Usage: man_page_check.sh TAVRIX_UPDATE MAN_PAGE
updater=$1
page=$2
failed=0
warnings=$(groff -man -Z -ww "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "FAIL: groff warns:"; echo "$warnings"; failed=1
fi
for option in $("$updater" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    roff=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
    if ! grep -q -- "$roff" "$page"; then
        echo "FAIL: $option is not in the man page"; failed=1
    fi
done
for status in 0 1 2 3 4 64; do
    grep -q "^\.B $status\$" "$page" || { echo "FAIL: exit status $status missing"; failed=1; }
done
[ $failed = 0 ] && echo "ok: the man page covers every option and exit status"
exit $failed
