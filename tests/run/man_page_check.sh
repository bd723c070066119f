#!/bin/sh
# The man page formats without a warning, carries the program's version,
# never breaks an option name across lines, and documents every option that
# --help lists, every exit status, every diagnostic line and the display's
# environment. With README.md, its "Using it" section too: every option,
# and one exit-status table with every status.
# Usage: man_page_check.sh TAVRIX_UPDATE MAN_PAGE [README]
updater=$1
page=$2
readme=$3
failed=0
fail() { echo "FAIL: $*"; failed=1; }

warnings=$(groff -man -Z -ww "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "groff warns: $warnings"

version=$("$updater" --version | sed -n '1s/^tavrix-update //p')
grep -q "^\.TH TAVRIX-UPDATE 1 \"[0-9-]*\" \"Tavrix Update $version\"" "$page" ||
    fail ".TH does not carry the version $version"

# At any width, no line may end inside an option name ("--de-" or "--device-").
for width in 40 60 80; do
    broken=$(groff -man -Tascii -rLL=${width}n "$page" 2>/dev/null | col -b |
        grep -E -e '--[a-z-]*-$')
    [ -z "$broken" ] || fail "an option name is broken at $width columns: $broken"
done

for option in $("$updater" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    roff=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
    grep -q -- "$roff" "$page" || fail "$option is not in the man page"
done
for status in 0 1 2 3 4 5 64 128+N; do
    grep -q "^\.B $status\$" "$page" || fail "exit status $status missing"
done
for line in 'Bootload is enabled' 'Application Version: ' 'Wrong firmware version' \
    'Replacing with an older firmare ?'; do
    grep -q "^\.B.* \"*$line" "$page" || fail "the diagnostic line '$line' is not described"
done
environment=$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$page")
for name in DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; do
    printf '%s\n' "$environment" | grep -q "$name" || fail "ENVIRONMENT leaves out $name"
done
if [ -n "$readme" ]; then
    using=$(sed -n '/^## Using it/,/^## [^U]/p' "$readme")
    for option in $("$updater" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        printf '%s\n' "$using" | grep -q -- "\`$option" || fail "README leaves out $option"
    done
    tables=$(printf '%s\n' "$using" | grep -c -E '^(\*\*)?(Console )?[Ee]xit status')
    [ "$tables" = 1 ] || fail "README has $tables exit-status lists; one is enough"
    for status in 0 1 2 3 4 5 64 128+N; do
        printf '%s\n' "$using" | grep -q "^| $status |" || fail "README's exit status $status missing"
    done
fi
# Facts a reader relies on: Latin-1 0xE9 is "é", --json serves --all and
# --station too, and standard output's sentence names every command that
# writes there, in --help, the man page and the README alike.
rendered=$(groff -man -Tutf8 -rLL=200n "$page" 2>/dev/null | col -b | tr -s ' \n' ' ')
case $rendered in *'byte 0xE9 becomes "é"'*) ;; *) fail "the man page misnames Latin-1 0xE9" ;; esac
json=$(printf '%s' "$rendered" | grep -o -- '--json With --list: [^(]*')
case $json in *'--all and --station'*) ;; *) fail "OPTIONS gives --json to --list alone: $json" ;; esac
help=$("$updater" --help | tr -s ' \n' ' ')
for text in "$help" "$rendered" "$( [ -n "$readme" ] && tr -s ' \n' ' ' <"$readme")"; do
    [ -n "$text" ] || continue
    sentence=$(printf '%s' "$text" | grep -o -E '(Standard output|\*\*Standard output\*\*) carries [^;]*;' | head -n1)
    case $sentence in *'--all'*'--station'*) ;; *) fail "standard output's sentence leaves out --all and --station: $sentence" ;; esac
done
[ $failed = 0 ] && echo "ok: the man page carries the version and covers every option, exit status, diagnostic line and display variable"
exit $failed
