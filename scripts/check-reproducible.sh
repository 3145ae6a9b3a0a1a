#!/usr/bin/env bash
# Checks that the release build is reproducible: clones the current commit
# twice, into directories of different names and depths, runs
# scripts/release.sh in each, one after the other, and compares the digests
# of the two programs and of the zip.
#
#   scripts/check-reproducible.sh [--manifest FILE] [--version V]
#
# FILE defaults to examples/release_manifest.txt (made-up digests). Only
# committed work is checked. With CCACHE_DISABLE=1 both builds compile every
# file themselves.
# The last line is the verdict; the exit status is 0 only when all match.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
manifest=$root/examples/release_manifest.txt
version_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --manifest) manifest=$(realpath "$2"); shift 2 ;;
    --version) version_args=(--version "$2"); shift 2 ;;
    *) echo "usage: $0 [--manifest FILE] [--version V]" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d /tmp/orvel-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$manifest" "$work/manifest.txt"
commit=$(git -C "$root" rev-parse HEAD)
clones=("$work/a" "$work/second/clone-b")
start=$(date +%s)
for clone in "${clones[@]}"; do
  git clone --quiet --no-hardlinks "$root" "$clone"
  git -C "$clone" checkout --quiet "$commit"
  echo "check-reproducible: building in $clone"
  bash "$clone/scripts/release.sh" --manifest "$work/manifest.txt" "${version_args[@]}" \
    >"$clone.log" 2>&1 || { tail -20 "$clone.log"; echo "check-reproducible: release build in $clone failed"; exit 1; }
done

digests() {
  local clone=$1
  (cd "$clone" && sha256sum build/release/bin/Orvel_wireguard.exe \
    build/release/bin/Pellam.exe dist/*.zip)
}
digests "${clones[0]}" >"$work/a.sums"
digests "${clones[1]}" >"$work/b.sums"
cat "$work/a.sums"
elapsed=$(($(date +%s) - start))
if diff -u "$work/a.sums" "$work/b.sums"; then
  echo "check-reproducible: identical programs and zip from two directories (commit ${commit:0:12}, ${elapsed} s)"
else
  echo "check-reproducible: the two builds differ (commit ${commit:0:12}, ${elapsed} s)"
  exit 1
fi
