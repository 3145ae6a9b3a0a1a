#!/usr/bin/env bash
# Signs the programs a Windows build made and checks "is this program ours?"
# both ways, with a certificate authority and a code-signing certificate
# made on the spot (openssl, RSA, the password in a file):
#  - the unsigned programs are ours against a zip of them with SHA256SUMS,
#    as the release packs them;
#  - the programs signed by scripts/sign-programs.sh are ours, with the
#    chain checked against the made-up CA; signed twice at a fixed time they
#    are the same bytes;
#  - a signed program with one byte changed (in its code, in its PE
#    checksum, in the signature) is not ours.
#
#   scripts/check-signing.sh BUILD_DIR
#
# No second build: it uses the programs in BUILD_DIR. The last line is the
# verdict; the exit status is 0 only when every check passed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build/windows}
started=$SECONDS
programs=(
  "$build/bin/Orvel_wireguard.exe"
  "$build/bin/Pellam.exe"
)
for program in "${programs[@]}"; do
  [ -f "$program" ] || { echo "no $program (build the windows preset first)"; echo "signing: FAIL"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {
  local what=$1 want=$2
  shift 2
  local output status=0
  output=$("$@" 2>&1) || status=$?
  local last
  last=$(tail -1 <<<"$output")
  local want_status=1
  [ "$want" != "ours:" ] || want_status=0
  if [[ $last == "$want"* ]] && [ $status -eq $want_status ]; then
    echo "$what: $last"
  else
    echo "$what: FAILED (exit status $status):"
    sed 's/^/  /' <<<"$output"
    failures=$((failures + 1))
  fi
}

# A CA and a code-signing certificate it issued, valid for one day.
(
  cd "$work"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 \
    -subj "/CN=Orvel check CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Orvel check signer" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
  openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 \
    -extfile signer.ext -out signer.pem 2>/dev/null
  head -c 24 /dev/urandom | base64 >password
  openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -passout file:password -out signer.p12
)

mkdir "$work/unsigned" "$work/signed" "$work/again"
cp "${programs[@]}" "$work/unsigned/"
(cd "$work/unsigned" && sha256sum Orvel_wireguard.exe Pellam.exe >SHA256SUMS &&
  python3 -m zipfile -c "$work/release.zip" Orvel_wireguard.exe Pellam.exe SHA256SUMS)
cp "$work"/unsigned/*.exe "$work/signed/"
cp "$work"/unsigned/*.exe "$work/again/"
now=$(date +%s)
for dir in signed again; do
  bash "$root/scripts/sign-programs.sh" --pkcs12 "$work/signer.p12" --password-file "$work/password" \
    --time "$now" "$work/$dir/Orvel_wireguard.exe" "$work/$dir/Pellam.exe" >"$work/sign-$dir.log" ||
    { cat "$work/sign-$dir.log"; echo "signing: FAIL"; exit 1; }
done
tail -1 "$work/sign-signed.log"

for name in Orvel_wireguard.exe Pellam.exe; do
  if cmp -s "$work/signed/$name" "$work/again/$name"; then
    echo "$name signed twice at the same time: the same bytes"
  else
    echo "$name signed twice at the same time: different bytes: FAILED"
    failures=$((failures + 1))
  fi
  check "$name unsigned" "ours:" bash "$root/scripts/verify-program.sh" "$work/unsigned/$name" "$work/release.zip"
  check "$name signed" "ours:" bash "$root/scripts/verify-program.sh" "$work/signed/$name" "$work/release.zip" --ca "$work/ca.pem"
done

# One byte changed: in the middle of the program, in its PE checksum,
# inside the signature and in its last byte (the padding, if any).
signed=$work/signed/Pellam.exe
size=$(stat -c %s "$signed")
checksum_at=$(python3 -c 'import struct, sys; d = open(sys.argv[1], "rb").read(64); print(struct.unpack_from("<I", d, 0x3c)[0] + 24 + 64)' "$signed")
for at in $((size / 3)) "$checksum_at" $((size - 200)) $((size - 1)); do
  cp "$signed" "$work/changed.exe"
  python3 - "$work/changed.exe" "$at" <<'EOF'
import sys
path, at = sys.argv[1], int(sys.argv[2])
with open(path, "r+b") as f:
    f.seek(at)
    byte = f.read(1)[0]
    f.seek(at)
    f.write(bytes([byte ^ 0x01]))
EOF
  check "Pellam.exe signed, byte $at changed" "not ours:" \
    bash "$root/scripts/verify-program.sh" "$work/changed.exe" "$work/release.zip" --ca "$work/ca.pem"
done

if [ $failures -eq 0 ]; then
  echo "signing: pass ($((SECONDS - started)) s)"
else
  echo "signing: FAIL ($failures failed, $((SECONDS - started)) s)"
  exit 1
fi
