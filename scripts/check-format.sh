#!/usr/bin/env bash
# Fails when a C++ file of ours differs from what clang-format makes of it.
# clang-format takes far longer to start than to check one file, so each
# process checks a batch of files, and the batches run on every core.
set -euo pipefail
cd "$(dirname "$0")/.."
files=()
mapfile -d '' files < <(git ls-files -z '*.cpp' '*.h' 2>/dev/null || true)
[ ${#files[@]} -gt 0 ] || exit 0
if report=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 32 -P "$(nproc)" clang-format --dry-run --Werror 2>&1 >/dev/null); then
  exit 0
fi
# Each difference is reported as FILE:LINE:COLUMN: error: code should be
# clang-formatted; anything else that failed (a file it could not read, a
# crash) is shown as clang-format said it.
bad=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$report" | sort -u)
if [ -z "$bad" ]; then
  echo "clang-format failed:"
  echo "$report"
  exit 1
fi
while IFS= read -r f; do
  echo "not formatted: $f (run: clang-format -i $f)"
done <<<"$bad"
exit 1
