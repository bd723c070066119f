#!/bin/bash
# Checks the Authenticode signature of every file named, against a CA file:
#   verify_signatures.sh CAFILE FILE...
# Fails, naming them, when a file is unsigned or its signature does not
# verify (a changed file, a signer that does not chain to CAFILE).
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: verify_signatures.sh CAFILE FILE..." >&2
    exit 64
fi
cafile=$1
shift
command -v osslsigncode >/dev/null || { echo "verify_signatures.sh: osslsigncode is not installed" >&2; exit 1; }
bad=()
for file in "$@"; do
    if log=$(osslsigncode verify -CAfile "$cafile" -in "$file" 2>&1); then
        signer=$(sed -n 's/^[[:space:]]*Subject: //p' <<<"$log" | head -n1)
        echo "signature ok: $file ($signer)"
    else
        reason=$(grep -m1 -i -e 'no signature' -e 'failed' -e 'error' <<<"$log" || echo "verify failed")
        echo "signature BAD: $file: $reason" >&2
        bad+=("$file")
    fi
done
if [ ${#bad[@]} -gt 0 ]; then
    echo "verify_signatures.sh: not signed or not valid: ${bad[*]}" >&2
    exit 1
fi
