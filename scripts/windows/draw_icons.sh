#!/bin/bash
# Draws the program's two icons (a chip receiving a downward arrow) and
# writes them as .ico files into app/win32/icons. Run it again after
# changing the drawing; the .ico files are kept in the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/../../app/win32/icons
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
im=convert-im6.q16

# One picture drawn on a 256-pixel canvas, then scaled to each icon size.
$im -size 256x256 xc:none \
    -fill '#1f5f8b' -draw 'roundrectangle 8,8 247,247 40,40' \
    -fill '#e8eef2' -draw 'rectangle 56,136 200,216' \
    -fill '#1f5f8b' -draw 'rectangle 76,156 180,196' \
    -fill '#e8eef2' -draw 'rectangle 80,220 96,236 rectangle 120,220 136,236 rectangle 160,220 176,236' \
    -fill '#f2b134' -draw 'rectangle 108,28 148,88' \
    -fill '#f2b134' -draw 'polygon 76,84 180,84 128,132' \
    "$work/master.png"

for size in 16 32 48; do
    $im "$work/master.png" -resize ${size}x${size} "$work/icon$size.png"
done
$im "$work/icon48.png" "$work/icon32.png" "$work/icon16.png" "$out/tavrix_update.ico"
$im "$work/icon16.png" "$out/tavrix_update_small.ico"
