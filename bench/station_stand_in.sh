#!/bin/sh
# Stands in for `tavrix-update --all --json` where the station is not built:
# reports each --path unit updated, and the summary. STAND_IN_FAIL_PORT
# names a unit that fails; STAND_IN_EXIT overrides the exit status.
set -eu
ports=""
while [ $# -gt 0 ]; do
    case $1 in
        --path) ports="$ports $2"; shift ;;
    esac
    shift
done
time=2026-12-14T21:50:03.120Z
units=0 updated=0
for port in $ports; do
    units=$((units + 1))
    if [ "$port" = "${STAND_IN_FAIL_PORT:-}" ]; then
        printf '{"time":"%s","port":"%s","serial":"S%s","state":"failed","page":null,"pages":null,"from":"1.0","to":"1.2","result":"not updated","reason":"The unit left."}\n' "$time" "$port" "$units"
    else
        updated=$((updated + 1))
        printf '{"time":"%s","port":"%s","serial":"S%s","state":"done","page":null,"pages":null,"from":"1.0","to":"1.2","result":"updated","reason":null}\n' "$time" "$port" "$units"
    fi
done
echo "stand-in: $updated of $units updated" >&2
printf '{"time":"%s","summary":{"units":%d,"updated":%d,"not_updated":%d}}\n' \
    "$time" "$units" "$updated" $((units - updated))
[ "$updated" -eq "$units" ] && status=0 || status=1
exit "${STAND_IN_EXIT:-$status}"
