#!/usr/bin/env bash
# Is this program ours? Checks a Windows program against a release zip:
#
#   scripts/verify-program.sh PROGRAM ZIP [--ca FILE]
#
# ZIP is a release zip of scripts/release.sh, signed or unsigned; its
# SHA256SUMS must hold for its entries. An unsigned PROGRAM is ours when its
# SHA-256 digest is that of one of the zip's programs (for a signed zip, of
# UNSIGNED-SHA256SUMS: the reproducible programs).
#
# A signed PROGRAM is ours when
#  - its signature is intact (osslsigncode verify: the signed digest is the
#    program's, the signer's signature holds) and every certificate it
#    carries verifies, self-signatures included;
#  - with --ca FILE, its chain ends at a certificate of FILE (PEM). Without
#    it, the chain is checked only against the roots the signature itself
#    carries, or the system's when it carries none: that proves the
#    signature intact, not who signed; the output says so;
#  - everything outside the signature is exactly one of the zip's
#    reproducible programs (scripts/pe_file.py): signing changes only the
#    PE checksum, the certificate table's directory entry, fewer than 8 zero
#    bytes of padding and the appended certificate table.
# The version and commit then come from the program's version resource.
#
# The last line is "ours: <version> <commit>" (exit status 0) or
# "not ours: <reason>" (exit status 1); 2 for a wrong command line.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() { echo "usage: $0 PROGRAM ZIP [--ca FILE]" >&2; exit 2; }
ca=""
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --ca) [ $# -ge 2 ] || usage; ca=$2; shift 2 ;;
    -*) usage ;;
    *) args+=("$1"); shift ;;
  esac
done
[ ${#args[@]} -eq 2 ] || usage
program=${args[0]}
zip=${args[1]}
not_ours() { echo "not ours: $*"; exit 1; }
[ -f "$program" ] || not_ours "no file $program"
[ -f "$zip" ] || not_ours "no zip $zip"
[ -z "$ca" ] || [ -f "$ca" ] || not_ours "no CA file $ca"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The digests of the zip's reproducible programs, "digest name" per line,
# after checking the zip's own sums.
if ! python3 - "$zip" >"$work/programs" <<'EOF'; then
import hashlib, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    names = set(z.namelist())
    if "SHA256SUMS" not in names:
        sys.exit("the zip holds no SHA256SUMS")
    listed = {}
    for line in z.read("SHA256SUMS").decode().splitlines():
        digest, name = line.split(None, 1)
        listed[name.lstrip("*")] = digest
    for name in sorted(names - {"SHA256SUMS"}):
        if listed.get(name) != hashlib.sha256(z.read(name)).hexdigest():
            sys.exit(f"the zip's entry {name} does not match its SHA256SUMS")
    sums = "UNSIGNED-SHA256SUMS" if "UNSIGNED-SHA256SUMS" in names else "SHA256SUMS"
    for line in z.read(sums).decode().splitlines():
        digest, name = line.split(None, 1)
        if name.lstrip("*").endswith(".exe"):
            print(digest, name.lstrip("*"))
EOF
  not_ours "$zip is not a release zip we can read"
fi
[ -s "$work/programs" ] || not_ours "$zip lists no programs"

# Version and commit from the (already matched) program's version resource.
ours() {
  local resources version commit
  resources=$(python3 "$root/scripts/pe_file.py" resources "$program")
  version=$(sed -n 's/^version: ProductVersion=//p' <<<"$resources")
  commit=$(sed -n 's/^version: Commit=//p' <<<"$resources")
  [ -n "$version" ] && [ -n "$commit" ] || not_ours "$1, but it carries no version resource with version and commit"
  echo "content: $1"
  echo "ours: $version $commit"
  exit 0
}

digest=$(sha256sum "$program" | cut -c1-64)
while read -r expected name; do
  [ "$digest" != "$expected" ] || ours "the release's $name (sha256 $digest)"
done <"$work/programs"

# Not one of the programs as built: it must be one of them, signed.
if ! osslsigncode extract-signature -pem -in "$program" -out "$work/signature.pem" >/dev/null 2>&1; then
  not_ours "its digest $digest is none of the zip's programs and it carries no signature that can be read"
fi
openssl pkcs7 -in "$work/signature.pem" -print_certs -out "$work/carried.pem" 2>/dev/null ||
  not_ours "its signature's certificates cannot be read"
# One certificate per file, to check each.
awk -v dir="$work" '/BEGIN CERTIFICATE/ { n++ } n { print > (dir "/carried-" n ".pem") }' "$work/carried.pem"
: >"$work/roots.pem"
for cert in "$work"/carried-*.pem; do
  if [ "$(openssl x509 -in "$cert" -noout -subject)" = "subject=$(openssl x509 -in "$cert" -noout -issuer | sed 's/^issuer=//')" ]; then
    cat "$cert" >>"$work/roots.pem"
  fi
done
if [ -n "$ca" ]; then
  trust=$ca
  chain="chain: ends at a certificate of $ca"
elif [ -s "$work/roots.pem" ]; then
  trust=$work/roots.pem
  chain="chain: not checked (no --ca): it ends at a root the signature carries itself"
else
  trust=/etc/ssl/certs/ca-certificates.crt
  chain="chain: not checked (no --ca): it ends at a root of this machine's system store"
fi
if ! osslsigncode verify -CAfile "$trust" -in "$program" >"$work/verify" 2>&1; then
  sed -n 's/^\t*\(Error: .*\)$/  \1/p; s/^\(Signature verification: .*\)$/  \1/p' "$work/verify"
  not_ours "its signature does not verify${ca:+ against $ca}"
fi
for cert in "$work"/carried-*.pem; do
  if ! openssl verify -check_ss_sig -CAfile "$trust" -untrusted "$work/carried.pem" "$cert" >"$work/cert" 2>&1; then
    sed 's/^/  /' "$work/cert"
    not_ours "a certificate the signature carries does not verify: $(openssl x509 -in "$cert" -noout -subject)"
  fi
done
signer=$(awk '/^Signer.s certificate:/ { s = 1 } s && /Subject:/ { sub(/^[ \t]*Subject: */, ""); print; exit }' "$work/verify")
echo "signature: intact, SHA-256"
echo "signer: ${signer:-unknown}"
echo "$chain"

while read -r expected name; do
  if python3 "$root/scripts/pe_file.py" unsigned "$program" "$expected" "$work/unsigned.exe" >"$work/unsigned" 2>&1; then
    ours "the release's $name signed (unsigned sha256 $expected)"
  fi
  grep -q '^differs:' "$work/unsigned" || not_ours "$(cat "$work/unsigned")"
done <"$work/programs"
not_ours "its signed content is none of the zip's programs"
