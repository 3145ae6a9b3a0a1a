#!/usr/bin/env bash
# Checks the shipped Windows programs: each must be of the windowed subsystem
# (Windows GUI, 2: no console window when the service manager or the client
# starts it) and import only DLLs that Windows itself provides (found in
# the system32 folder of the build's Wine prefix), apart from the outside
# libraries named per program below.
#   check-windows-programs.sh BUILD_DIR
set -euo pipefail
build=${1:-build/windows}
system32=$build/wineprefix/drive_c/windows/system32
objdump=x86_64-w64-mingw32-objdump
[ -d "$system32" ] || { echo "no Wine prefix in $build (run the windows tests first)"; exit 1; }

# program name -> DLLs outside Windows that it may import
declare -A outside=(
  [Orvel_wireguard.exe]=""
  [Pellam.exe]="netsieve.dll"
)

status=0
found=0
for program in "${!outside[@]}"; do
  # Not the test copy of Orvel_wireguard.exe in service_sid/, which is never
  # shipped, nor anything inside a Wine prefix.
  path=$(find "$build" -name "$program" -not -path '*/wineprefix*/*' -not -path '*/service_sid/*' |
    head -1)
  [ -n "$path" ] || continue
  found=1
  ok=1
  headers=$($objdump -p "$path")
  if ! grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers"; then
    echo "$program: not of the Windows GUI subsystem (2):"
    grep '^Subsystem' <<<"$headers" || true
    ok=0
  fi
  while read -r dll; do
    lower=${dll,,}
    if [[ " ${outside[$program]} " == *" $lower "* ]]; then continue; fi
    # Not grep -q: leaving early would break ls's pipe, which pipefail
    # reports as a failure.
    if ! ls "$system32" | grep -ix "$lower" >/dev/null; then
      echo "$program: imports $dll, which is not a Windows system DLL"
      ok=0
    fi
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
  if [ $ok -eq 1 ]; then
    echo "$program: Windows GUI subsystem, imports only system DLLs${outside[$program]:+ and ${outside[$program]}}"
  else
    status=1
  fi
done
[ $found -eq 1 ] || { echo "no shipped program found under $build"; exit 1; }
exit $status
