#!/usr/bin/env bash
# Signs Windows programs in place with Authenticode (osslsigncode):
#
#   scripts/sign-programs.sh --pkcs12 FILE --password-file F [--timestamp URL]
#                            [--time SECONDS] PROGRAM...
#
# FILE is a PKCS#12 file with the signing key, its certificate and the
# certificates of its chain; all of them go into the signature, so that a
# verifier needs only the root. The file's password is read from F (first
# line), never from the command line. The digest is SHA-256.
#
# --timestamp URL asks an RFC 3161 time-stamp server to countersign: sign
# production programs with one, or their signatures stop validating when
# the certificate expires. It needs the network, so it is never the default.
# --time fixes the signing time (seconds since 1970, UTC); with an RSA key,
# signing the same program twice at the same time gives the same bytes.
#
# Each program is checked afterwards: its signed content must be exactly the
# program as it was (scripts/pe_file.py). The last line says how many were
# signed, or why not; the exit status is 0 only when all were.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
pkcs12=""
password_file=""
timestamp=""
time=""
usage() {
  echo "usage: $0 --pkcs12 FILE --password-file F [--timestamp URL] [--time SECONDS] PROGRAM..." >&2
  exit 2
}
programs=()
while [ $# -gt 0 ]; do
  case $1 in
    --pkcs12) [ $# -ge 2 ] || usage; pkcs12=$2; shift 2 ;;
    --password-file) [ $# -ge 2 ] || usage; password_file=$2; shift 2 ;;
    --timestamp) [ $# -ge 2 ] || usage; timestamp=$2; shift 2 ;;
    --time) [ $# -ge 2 ] || usage; time=$2; shift 2 ;;
    -*) usage ;;
    *) programs+=("$1"); shift ;;
  esac
done
[ -n "$pkcs12" ] && [ -n "$password_file" ] && [ ${#programs[@]} -gt 0 ] || usage
fail() { echo "sign-programs: $*"; exit 1; }
command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (scripts/deps.sh)"
[ -f "$pkcs12" ] || fail "no PKCS#12 file $pkcs12"
[ -f "$password_file" ] || fail "no password file $password_file"
[ -z "$time" ] || [[ $time =~ ^[0-9]+$ ]] || fail "--time takes seconds since 1970, not \"$time\""

options=(-h sha256 -pkcs12 "$pkcs12" -readpass "$password_file")
[ -z "$timestamp" ] || options+=(-ts "$timestamp")
[ -z "$time" ] || options+=(-time "$time")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for program in "${programs[@]}"; do
  [ -f "$program" ] || fail "no program $program"
  digest=$(sha256sum "$program" | cut -c1-64)
  if ! osslsigncode sign "${options[@]}" -in "$program" -out "$work/signed.exe" >"$work/log" 2>&1; then
    sed 's/^/  /' "$work/log"
    fail "osslsigncode could not sign $program"
  fi
  if ! check=$(python3 "$root/scripts/pe_file.py" unsigned "$work/signed.exe" "$digest" "$work/unsigned.exe"); then
    fail "$program: the signed program is not the program plus a signature: $check"
  fi
  mv "$work/signed.exe" "$program"
  echo "signed $program (unsigned sha256 $digest)"
done
echo "sign-programs: signed ${#programs[@]} program(s) with $(osslsigncode --version | head -1 | sed "s/,.*//")"
