#!/bin/sh
# --image-info and --image read only a regular file of at most 4 MiB: any
# other path is refused with its reason and exit status 1, at once (a FIFO
# must not block in open, /dev/zero must not fill the memory).
# Usage: image_files.sh TAVRIX_UPDATE
updater=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
failed=0

refused() {  # file, expected reason, then the command's options
    file=$1; reason=$2; shift 2
    # A hang would show as timeout's status 124.
    timeout 120 "$@" "$file" </dev/null >/dev/null 2>"$scratch/err"
    status=$?
    if [ "$status" = 1 ] && grep -qi -- "$reason" "$scratch/err"; then
        echo "ok: $* $file -> $status: $(cat "$scratch/err")"
    else
        echo "FAIL: $* $file -> status $status (want 1, '$reason'): $(cat "$scratch/err")"
        failed=1
    fi
}

mkfifo "$scratch/fifo"
mkdir "$scratch/directory"
truncate -s $((4 * 1024 * 1024 + 1)) "$scratch/large.hex"

for info in "$updater --image-info" "$updater --console --simulate --image"; do
    # shellcheck disable=SC2086
    refused "$scratch/fifo" 'a FIFO (named pipe), not a regular file' $info
done
refused "$scratch/directory" 'a directory, not a file' "$updater" --image-info
refused /dev/zero 'a device, not a regular file' "$updater" --image-info
refused "$scratch/large.hex" 'larger than 4 MiB' "$updater" --image-info
refused "$scratch/missing.hex" 'No such file or directory' "$updater" --image-info

# Permission is checked only for another user than root.
cp "$(dirname "$0")/../data/image-0x83-v3.4.hex" "$scratch/unreadable.hex"
chmod 000 "$scratch/unreadable.hex"
if [ "$(id -u)" != 0 ]; then
    refused "$scratch/unreadable.hex" 'permission denied' "$updater" --image-info
elif command -v setpriv >/dev/null &&
        setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$updater"; then
    refused "$scratch/unreadable.hex" 'permission denied' \
        setpriv --reuid=65534 --regid=65534 --clear-groups "$updater" --image-info
else
    echo "skipped: no other user can run $updater, so no file is unreadable here"
fi
exit $failed
