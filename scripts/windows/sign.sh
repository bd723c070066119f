#!/bin/bash
# Signs Windows programs and installers in place with osslsigncode
# (Authenticode, SHA-256):
#   sign.sh FILE...
# The certificate comes from the environment, never the password itself:
#   TAVRIX_SIGN_PKCS12          a PKCS#12 file holding the key and certificate
#   TAVRIX_SIGN_PASSWORD_FILE   a file holding its password (osslsigncode
#                               reads it, so it shows in no command line)
#   TAVRIX_SIGN_TIMESTAMP_URL   optional: an RFC 3161 time-stamp server, so
#                               the signature outlives the certificate
# Without TAVRIX_SIGN_PKCS12 it signs nothing, says so and succeeds: an
# unsigned build still packages.
set -euo pipefail
if [ $# -eq 0 ]; then
    echo "usage: sign.sh FILE..." >&2
    exit 64
fi
if [ -z "${TAVRIX_SIGN_PKCS12:-}" ]; then
    for file in "$@"; do echo "unsigned: $(basename "$file") (TAVRIX_SIGN_PKCS12 is not set)"; done
    exit 0
fi
fail() { echo "sign.sh: $*" >&2; exit 1; }
command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (apt-get install osslsigncode)"
[ -r "$TAVRIX_SIGN_PKCS12" ] || fail "cannot read TAVRIX_SIGN_PKCS12 ($TAVRIX_SIGN_PKCS12)"
[ -n "${TAVRIX_SIGN_PASSWORD_FILE:-}" ] || fail "TAVRIX_SIGN_PKCS12 is set but TAVRIX_SIGN_PASSWORD_FILE is not"
[ -r "$TAVRIX_SIGN_PASSWORD_FILE" ] || fail "cannot read TAVRIX_SIGN_PASSWORD_FILE ($TAVRIX_SIGN_PASSWORD_FILE)"

timestamp=()
[ -z "${TAVRIX_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$TAVRIX_SIGN_TIMESTAMP_URL")
for file in "$@"; do
    [ -f "$file" ] || fail "$file is missing"
    # osslsigncode writes a new file; the signed one then takes the place of
    # the original, so that nothing half-signed is ever left under its name.
    signed="$file.signing"
    rm -f "$signed"
    if ! log=$(osslsigncode sign -pkcs12 "$TAVRIX_SIGN_PKCS12" -readpass "$TAVRIX_SIGN_PASSWORD_FILE" \
        -h sha256 -n "Tavrix Update" "${timestamp[@]}" -in "$file" -out "$signed" 2>&1); then
        rm -f "$signed"
        echo "$log" >&2
        fail "cannot sign $file"
    fi
    mv "$signed" "$file"
    echo "signed: $(basename "$file")"
done
