#!/usr/bin/env bash
# Builds the two shipped programs for release and packs them:
#
#   scripts/release.sh --manifest FILE [--version V] [--allow-dirty]
#                      [--sign PKCS12 --password-file F [--timestamp URL]]
#
# FILE is the release's manifest of native files (rows of path and trusted
# SHA-256 digests, the format of cmake/native_manifest.cmake); it is compiled
# into Orvel_wireguard.exe. The build refuses a manifest that trusts the
# digest of any stand-in library the build makes for tests. V is the
# version the programs report (kNumber of src/version/os_info.h, also in
# their version resource): a V that differs is refused.
#
# Writes dist/orvel-tunnel-V-windows-amd64.zip: the programs, the manifest,
# BUILDINFO (commit and tools), the license texts of everything linked in
# statically (licenses/), and SHA256SUMS of all of these. The build has a
# directory of its own, build/release, and is reproducible: the same commit
# built with the same Debian tool packages gives the same bytes in any
# directory at any time (scripts/check-reproducible.sh checks it).
#
# With --sign, the zip above is written as always, and beside it
# dist/orvel-tunnel-V-windows-amd64-signed.zip: the same entries with the
# programs signed (scripts/sign-programs.sh, SHA-256, signing time the
# commit's time; PKCS12 holds the key and its chain, F its password), the
# signing tool in BUILDINFO, UNSIGNED-SHA256SUMS (the reproducible programs'
# digests, as in the unsigned zip) and SHA256SUMS of its own entries.
# --timestamp URL adds an RFC 3161 time stamp (needs the network; do it for
# production signatures).
#
# The last line says where the zip is, or why there is none.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
manifest=""
version=""
allow_dirty=0
sign=""
password_file=""
timestamp=""
usage() {
  echo "usage: $0 --manifest FILE [--version V] [--allow-dirty] [--sign PKCS12 --password-file F [--timestamp URL]]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case $1 in
    --manifest) [ $# -ge 2 ] || usage; manifest=$2; shift 2 ;;
    --version) [ $# -ge 2 ] || usage; version=$2; shift 2 ;;
    --allow-dirty) allow_dirty=1; shift ;;
    --sign) [ $# -ge 2 ] || usage; sign=$2; shift 2 ;;
    --password-file) [ $# -ge 2 ] || usage; password_file=$2; shift 2 ;;
    --timestamp) [ $# -ge 2 ] || usage; timestamp=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$manifest" ] || usage
[ -z "$sign" ] || [ -n "$password_file" ] || usage
[ -n "$sign" ] || [ -z "$password_file$timestamp" ] || usage
fail() { echo "release: $*" >&2; echo "release: no zip written"; exit 1; }
[ -f "$manifest" ] || fail "manifest $manifest not found"
manifest=$(realpath "$manifest")
if [ -n "$sign" ]; then
  [ -f "$sign" ] || fail "PKCS#12 file $sign not found"
  [ -f "$password_file" ] || fail "password file $password_file not found"
  sign=$(realpath "$sign")
  password_file=$(realpath "$password_file")
fi

reported=$(sed -n 's/^inline constexpr std::string_view kNumber = "\(.*\)";$/\1/p' "$root/src/version/os_info.h")
[ -n "$reported" ] || fail "no version number in src/version/os_info.h"
[ -n "$version" ] || version=$reported
[ "$version" = "$reported" ] || fail "version $version differs from the version the programs report, $reported (src/version/os_info.h)"
[[ $version =~ ^[0-9A-Za-z][0-9A-Za-z.+_-]*$ ]] || fail "version \"$version\" may hold only letters, digits and . + _ -"

# A release is traceable only to a commit: the programs must be built from
# exactly what the commit holds.
git -C "$root" rev-parse --verify -q HEAD >/dev/null || fail "$root is not a git checkout with a commit"
commit=$(git -C "$root" rev-parse HEAD)
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  [ $allow_dirty -eq 1 ] || fail "the checkout has uncommitted changes: commit them (or --allow-dirty, never for shipping)"
  commit="$commit with uncommitted changes"
fi
commit_time=$(git -C "$root" log -1 --format=%ct HEAD)

bash "$root/scripts/deps.sh"

build=$root/build/release
name=orvel-tunnel-$version-windows-amd64
zip=$root/dist/$name.zip
signed_zip=$root/dist/$name-signed.zip
# A failed run must not leave an older zip of that name looking like its result.
rm -f "$zip" "$zip.tmp" "$signed_zip" "$signed_zip.tmp"
# ccache would hand the compiler paths relative to CCACHE_BASEDIR, and so
# file names that depend on where the build directory lies; the prefix maps
# of the release build need the absolute ones.
unset CCACHE_BASEDIR
cmake -S "$root" -B "$build" -G Ninja \
  --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DORVEL_RELEASE=ON \
  -DPrivateBuild=false -DBuildMode=release -DORVEL_COMMIT="$commit" \
  -DORVEL_NATIVE_MANIFEST="$manifest" >/dev/null || fail "configuring $build failed"
cmake --build "$build" --target Orvel_wireguard Pellam -j2 || fail "the build failed (see above)"

programs=(
  "$build/bin/Orvel_wireguard.exe"
  "$build/bin/Pellam.exe"
)
for program in "${programs[@]}"; do
  resources=$(python3 "$root/scripts/pe_file.py" resources "$program")
  grep -qxF "version: ProductVersion=$version" <<<"$resources" ||
    fail "$(basename "$program") carries no version resource of version $version"
  grep -qxF "version: Commit=$commit" <<<"$resources" ||
    fail "$(basename "$program") carries no version resource of commit $commit"
done

# The license texts of every library linked in statically, from the Debian
# package that supplied it: libgcrypt and libgpg-error (LGPL 2.1 or later),
# the GCC runtime (libstdc++, libgcc: GPL 3 with the GCC Runtime Library
# Exception) and the MinGW-w64 runtime with winpthreads.
compiler=x86_64-w64-mingw32-g++-posix
copyright_of() {
  local lib=$1 file package
  file=$(realpath "$($compiler -print-file-name="$lib")")
  [ -f "$file" ] || fail "$lib not found"
  package=$(dpkg -S "$file" | head -1 | cut -d: -f1)
  [ -f "/usr/share/doc/$package/copyright" ] || fail "no copyright file for $package ($lib)"
  echo "/usr/share/doc/$package/copyright"
}
stage=$build/package
rm -rf "$stage"
mkdir -p "$stage/licenses"
cp "${programs[@]}" "$stage/"
cp "$manifest" "$stage/native_manifest.txt"
cp "$(copyright_of libgcrypt.a)" "$stage/licenses/libgcrypt.copyright"
cp "$(copyright_of libgpg-error.a)" "$stage/licenses/libgpg-error.copyright"
cp "$(copyright_of libstdc++.a)" "$stage/licenses/gcc-runtime-libstdc++.copyright"
cp "$(copyright_of libgcc.a)" "$stage/licenses/gcc-runtime-libgcc.copyright"
cp "$(copyright_of libwinpthread.a)" "$stage/licenses/mingw-w64-runtime-winpthreads.copyright"
cp /usr/share/common-licenses/LGPL-2.1 "$stage/licenses/LGPL-2.1.txt"
cp /usr/share/common-licenses/GPL-3 "$stage/licenses/GPL-3.txt"
cat >"$stage/licenses/README.txt" <<'EOF'
Libraries linked statically into Orvel_wireguard.exe and Pellam.exe

libgcrypt       LGPL 2.1 or later     libgcrypt.copyright, LGPL-2.1.txt
libgpg-error    LGPL 2.1 or later     libgpg-error.copyright, LGPL-2.1.txt
libstdc++       GPL 3 with the GCC Runtime Library Exception
                                      gcc-runtime-libstdc++.copyright, GPL-3.txt
libgcc          GPL 3 with the GCC Runtime Library Exception
                                      gcc-runtime-libgcc.copyright, GPL-3.txt
MinGW-w64 runtime and winpthreads (mostly public domain, ZPL and MIT terms)
                                      mingw-w64-runtime-winpthreads.copyright

The .copyright files are the Debian packages' copyright files of the
libraries as they were linked; the exception's full text is in the GCC
runtime files. The corresponding source of libgcrypt and libgpg-error is
the Debian source package of the version named in BUILDINFO.
EOF
{
  echo "version $version"
  echo "commit $commit"
  for package in g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
      mingw-w64-x86-64-dev libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev cmake ninja-build; do
    echo "tool $package $(dpkg-query -W -f='${Version}' "$package")"
  done
} >"$stage/BUILDINFO"

# Fixed order: programs, manifest, build information, licenses, sums last.
entries=(Orvel_wireguard.exe Pellam.exe native_manifest.txt BUILDINFO)
while IFS= read -r file; do entries+=("licenses/$file"); done < <(cd "$stage/licenses" && LC_ALL=C ls)
(cd "$stage" && sha256sum "${entries[@]}") >"$stage/SHA256SUMS"
entries+=(SHA256SUMS)

# write_zip STAGE ZIP ENTRY...
write_zip() {
  python3 - "$1" "$2" "$commit_time" "${@:3}" <<'EOF'
import sys, time, zipfile
stage, out, stamp, names = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
# Every entry carries the last commit's time (in UTC; zip cannot hold a time
# before 1980) and the same attributes, so only the contents vary.
when = time.gmtime(max(stamp, 315532800))[:6]
with zipfile.ZipFile(out + ".tmp", "w") as z:
    for name in names:
        info = zipfile.ZipInfo(name, date_time=when)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3
        info.external_attr = 0o100644 << 16
        with open(f"{stage}/{name}", "rb") as f:
            z.writestr(info, f.read(), compresslevel=9)
EOF
  mv "$2.tmp" "$2"
}
mkdir -p "$root/dist"
write_zip "$stage" "$zip" "${entries[@]}"
(cd "$stage" && sed 's/^/  /' SHA256SUMS | head -2)

if [ -n "$sign" ]; then
  signed=$build/package-signed
  rm -rf "$signed"
  cp -r "$stage" "$signed"
  rm "$signed/SHA256SUMS"
  grep -E ' (Orvel_wireguard|Pellam)\.exe$' "$stage/SHA256SUMS" >"$signed/UNSIGNED-SHA256SUMS"
  sign_options=(--pkcs12 "$sign" --password-file "$password_file" --time "$commit_time")
  [ -z "$timestamp" ] || sign_options+=(--timestamp "$timestamp")
  bash "$root/scripts/sign-programs.sh" "${sign_options[@]}" "$signed/Orvel_wireguard.exe" "$signed/Pellam.exe" ||
    fail "signing failed (see above)"
  signer=$(openssl pkcs12 -in "$sign" -passin "file:$password_file" -nokeys -clcerts 2>/dev/null |
    openssl x509 -noout -subject | sed 's/^subject=//')
  {
    echo "signed with $(osslsigncode --version | head -1 | sed 's/,.*//'), SHA-256, signing time $commit_time${timestamp:+, time-stamped by $timestamp}"
    echo "signer $signer"
  } >>"$signed/BUILDINFO"
  signed_entries=("${entries[@]/%SHA256SUMS/UNSIGNED-SHA256SUMS}")
  (cd "$signed" && sha256sum "${signed_entries[@]}") >"$signed/SHA256SUMS"
  signed_entries+=(SHA256SUMS)
  write_zip "$signed" "$signed_zip" "${signed_entries[@]}"
  echo "release: wrote $zip ($(sha256sum "$zip" | cut -c1-64))"
  echo "release: wrote $signed_zip ($(sha256sum "$signed_zip" | cut -c1-64)) beside the unsigned zip"
else
  echo "release: wrote $zip ($(sha256sum "$zip" | cut -c1-64))"
fi
