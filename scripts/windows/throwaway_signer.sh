#!/bin/bash
# Makes a self-signed code-signing certificate for tests, valid for two
# days, in a folder of its own:
#   throwaway_signer.sh DIR
# writes DIR/signer.p12 (key and certificate), DIR/password (its random
# password) and DIR/signer.pem (the certificate, the CA file that
# verify_signatures.sh checks against), and prints the three variables that
# sign.sh and the package check read, for eval. The key never leaves DIR.
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: throwaway_signer.sh DIR" >&2
    exit 64
fi
dir=$1
mkdir -p "$dir"
chmod 700 "$dir"
dir=$(cd "$dir" && pwd)
umask 077
openssl rand -hex 24 >"$dir/password"
openssl req -x509 -newkey rsa:3072 -sha256 -days 2 -noenc \
    -subj "/CN=Tavrix Update throwaway test signer" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$dir/key.pem" -out "$dir/signer.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$dir/key.pem" -in "$dir/signer.pem" \
    -out "$dir/signer.p12" -passout "file:$dir/password"
rm -f "$dir/key.pem"
printf 'export TAVRIX_SIGN_PKCS12=%q TAVRIX_SIGN_PASSWORD_FILE=%q TAVRIX_SIGN_CAFILE=%q\n' \
    "$dir/signer.p12" "$dir/password" "$dir/signer.pem"
