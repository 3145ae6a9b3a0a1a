#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's own prefix.
#   wine-run.sh PREFIX --init          make the prefix (once per build tree)
#   wine-run.sh PREFIX PROGRAM ARGS... run a program in it
set -euo pipefail
prefix=$1; shift
export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
# Debian keeps wineserver beside wine64, off the PATH.
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)
export PATH=$(dirname "$wine"):$PATH
if [ "${1:-}" = "--init" ]; then
  mkdir -p "$prefix"
  "$wine" wineboot --init >/dev/null 2>&1 || true
  # Wait until wineboot's processes have ended: a test that starts while
  # they still run was seen to lose services it had just created.
  "$wineserver" -w || true
  test -d "$prefix/drive_c/windows/system32"
  exit 0
fi
exec "$wine" "$@"
