#!/usr/bin/env bash
# Checks the shipped Windows programs:
#  - each must be of the windowed subsystem (Windows GUI, 2: no console
#    window when the service manager or the client starts it);
#  - each may import at load time only DLLs that Windows itself provides
#    (found in the system32 folder of the build's Wine prefix), apart from
#    the outside libraries named per program below;
#  - Orvel_wireguard.exe, stricter, may import at load time (its import
#    directory and its delay-import directory) only the KnownDLLs listed
#    below. It runs as LocalSystem from a directory it has not yet checked:
#    the loader looks for any other DLL in the executable's own directory
#    first, before the program's first instruction, its DLL load policy and
#    its installation-directory check. Every other system library it uses
#    is bound by name on first use, from the system directory
#    (platform/win32/system_function.h);
#  - nothing made for tests may reach their link: no link input or build
#    dependency of either program (read from the build's own link step) may
#    be a DLL this build makes, the import library of one, a stand-in the
#    build lists in standins.txt, or anything from the stand-ins' folder.
#    Every DLL the build makes is a stand-in for an outside library; a
#    system library's name in a link must mean the system's import library;
#  - no DLL and no stand-in may lie in bin/, where the programs are built
#    (nor in a folder beneath it): the loader would take it from the
#    program's own folder first;
#  - each must carry an embedded application manifest (without one, Windows
#    reads a manifest file placed beside the program) and a version resource
#    whose version is the one the programs report (kNumber of
#    src/version/os_info.h), with its own file name and a commit.
#
#   check-windows-programs.sh BUILD_DIR
#
# The last line is the verdict; the exit status is 0 only when every program
# found passed.
set -euo pipefail
build=${1:-build/windows}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
reported=$(sed -n 's/^inline constexpr std::string_view kNumber = "\(.*\)";$/\1/p' "$root/src/version/os_info.h")
[ -n "$reported" ] || { echo "no kNumber in $root/src/version/os_info.h"; echo "shipped programs: FAIL"; exit 1; }
system32=$build/wineprefix/drive_c/windows/system32
objdump=x86_64-w64-mingw32-objdump

# program name -> DLLs outside Windows that it may import
declare -A outside=(
  [Orvel_wireguard.exe]=""
  [Pellam.exe]="netsieve.dll"
)

# The KnownDLLs of Windows 10, the oldest release the programs
# are built for (_WIN32_WINNT 0x0A00, cmake/Orvel.cmake): the values under
# HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs, which
# Microsoft documents as the list the loader takes from \KnownDlls and never
# searches for ("Dynamic-link library search order", learn.microsoft.com).
# The WoW64 entries (wow64*.dll, _wow64cpu.dll, ...) are left out: they do
# not concern a 64-bit program. ntdll.dll is not a value of the key, but the
# system maps it into every process before anything else is loaded, so it
# can never come from the program's directory. A name belongs here only when
# every supported release lists it; when the oldest supported release
# changes, check the key on that release again.
known_dlls="
  advapi32.dll clbcatq.dll combase.dll comdlg32.dll coml2.dll difxapi.dll
  gdi32.dll gdiplus.dll imagehlp.dll imm32.dll kernel32.dll msctf.dll
  msvcrt.dll normaliz.dll nsi.dll ole32.dll oleaut32.dll psapi.dll
  rpcrt4.dll sechost.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll
  user32.dll wldap32.dll ws2_32.dll
  ntdll.dll"
declare -A known=()
for dll in $known_dlls; do known[$dll]=1; done
strict_program=Orvel_wireguard.exe

# The bytes of `program` at virtual addresses [from, to) as hexadecimal text.
image_hex() {
  $objdump -s --start-address="$2" --stop-address="$3" "$1" |
    awk '/^ [0-9a-f]+ / { for (i = 2; i <= 5 && i <= NF; i++) if ($i ~ /^[0-9a-f]+$/) printf "%s", $i }'
}

# The 32-bit little-endian word at byte `offset` of a hexadecimal text.
word_at() {
  local hex=${1:$(($2 * 2)):8}
  echo $((16#${hex:6:2}${hex:4:2}${hex:2:2}${hex:0:2}))
}

# The DLL names of the delay-import directory (data directory 13): one
# 32-byte descriptor per DLL, the name's address in its second word (an RVA
# when bit 0 of the first word is set, else a virtual address), ending at an
# all-zero descriptor. MSVC and lld write it; GNU ld's delay libraries do not,
# and the build uses none.
delay_import_names() {
  local program=$1 headers=$2
  local base rva size
  base=$((16#$(awk '/^ImageBase/ { print $2 }' <<<"$headers")))
  read -r rva size < <(awk '/^Entry d / { print $3, $4 }' <<<"$headers")
  rva=$((16#$rva)) size=$((16#$size))
  [ "$size" -gt 0 ] || return 0
  local table
  table=$(image_hex "$program" $((base + rva)) $((base + rva + size)))
  local offset=0
  while [ $((offset + 32)) -le $((${#table} / 2)) ]; do
    local attributes name_address
    attributes=$(word_at "$table" $offset)
    name_address=$(word_at "$table" $((offset + 4)))
    [ "$name_address" -ne 0 ] || break
    if [ $((attributes & 1)) -eq 1 ]; then name_address=$((base + name_address)); fi
    local name_hex name=""
    name_hex=$(image_hex "$program" "$name_address" $((name_address + 260)))
    for ((i = 0; i < ${#name_hex}; i += 2)); do
      [ "${name_hex:i:2}" != 00 ] || break
      name+=$(printf "\\x${name_hex:i:2}")
    done
    echo "$name"
    offset=$((offset + 32))
  done
}

# program name -> where the build puts it
declare -A built_at=(
  [Orvel_wireguard.exe]=bin/Orvel_wireguard.exe
  [Pellam.exe]=bin/Pellam.exe
)

# Prints every link input or build dependency of `program` that belongs to
# the tests: the build statement's inputs (explicit, implicit, order-only)
# and the words of its link command.
test_link_inputs() {
  local output=$1
  { ninja -C "$build" -t query "$output" |
      awk '/^  input:/ { inputs = 1; next } /^  outputs:/ { inputs = 0 } inputs { print $NF }'
    ninja -C "$build" -t commands "$output" | tail -1 | tr ' ' '\n'
  } | while read -r input; do
    [ -n "$input" ] || continue
    case $input in
      /usr/* | -*) continue ;;
      *.dll | *.dll.a | */standins/* | standins/*)
        echo "$input"
        continue
        ;;
    esac
    local base=${input##*/}
    if [ -n "${standin_names[${base,,}]:-}" ]; then echo "$input"; fi
  done | sort -u
}

# The stand-ins the build makes (orvel_standin in cmake/Orvel.cmake), by file
# name and by the names of their import libraries, in lower case.
declare -A standin_names=()
[ -f "$build/standins.txt" ] || { echo "no list of stand-ins ($build/standins.txt) in $build"; echo "shipped programs: FAIL"; exit 1; }
while IFS='=' read -r name _; do
  [ -n "$name" ] || continue
  name=${name,,}
  standin_names[$name]=1
  standin_names[lib$name.a]=1
  standin_names[$name.a]=1
  standin_names[lib${name%.*}.a]=1
done <"$build/standins.txt"

status=0
found=0
[ -f "$build/build.ninja" ] || { echo "no Ninja build in $build"; exit 1; }

# Nothing made for tests beside the programs in bin/ (or a folder beneath
# it): a program loads a DLL from its own folder before any other.
beside=$(find "$build/bin" -type f 2>/dev/null | while read -r file; do
  base=${file##*/}
  case ${base,,} in
    *.dll) echo "$file" ;;
    *) if [ -n "${standin_names[${base,,}]:-}" ]; then echo "$file"; fi ;;
  esac
done)
if [ -n "$beside" ]; then
  echo "bin/: DLLs or stand-ins beside the programs:"
  sed 's/^/  /' <<<"$beside"
  status=1
else
  echo "bin/: no DLL and no stand-in beside the programs"
fi
for program in "${!built_at[@]}"; do
  if ! ninja -C "$build" -t query "${built_at[$program]}" >/dev/null 2>&1; then
    echo "$program: no link step for ${built_at[$program]} in $build"
    status=1
    continue
  fi
  inputs=$(test_link_inputs "${built_at[$program]}")
  if [ -n "$inputs" ]; then
    echo "$program: links or depends on what the build makes for tests:"
    sed 's/^/  /' <<<"$inputs"
    status=1
  else
    echo "$program: nothing made for tests in its link"
  fi
done

if [ ! -d "$system32" ]; then
  echo "no Wine prefix in $build (run the windows tests first)"
  echo "shipped programs: FAIL"
  exit 1
fi
for program in "${!outside[@]}"; do
  path=$build/${built_at[$program]}
  [ -f "$path" ] || continue
  found=1
  ok=1
  headers=$($objdump -p "$path")
  if ! grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers"; then
    echo "$program: not of the Windows GUI subsystem (2):"
    grep '^Subsystem' <<<"$headers" || true
    ok=0
  fi
  while read -r kind dll; do
    [ -n "$dll" ] || continue
    lower=${dll,,}
    if [[ " ${outside[$program]} " == *" $lower "* ]]; then continue; fi
    # Not grep -q: leaving early would break ls's pipe, which pipefail
    # reports as a failure.
    if ! ls "$system32" | grep -ix "$lower" >/dev/null; then
      echo "$program: $kind $dll, which is not a Windows system DLL"
      ok=0
    elif [ "$program" = "$strict_program" ] && [ -z "${known[$lower]:-}" ]; then
      echo "$program: $kind $dll at load time, which is not a KnownDLL: bind it by name on first use"
      ok=0
    fi
  done < <(sed -n 's/^[[:space:]]*DLL Name: /imports /p' <<<"$headers"
           delay_import_names "$path" "$headers" | sed 's/^/delay-imports /')
  resources=$(python3 "$root/scripts/pe_file.py" resources "$path")
  if ! grep -qx 'manifest: yes' <<<"$resources"; then
    echo "$program: no embedded application manifest"
    ok=0
  fi
  fields="FileVersion ProductVersion OriginalFilename Commit"
  if grep -qx 'version: none' <<<"$resources"; then
    echo "$program: no version resource"
    ok=0
    fields=""
  fi
  for field in $fields; do
    value=$(sed -n "s/^version: $field=//p" <<<"$resources")
    case $field in
      OriginalFilename) want=$program ;;
      Commit) want=${value:-a commit} ;;
      *) want=$reported ;;
    esac
    if [ -z "$value" ] || [ "$value" != "$want" ]; then
      echo "$program: version resource $field is \"$value\", not \"$want\""
      ok=0
    fi
  done
  if [ $ok -eq 1 ]; then
    echo "$program: manifest embedded, version resource $reported ($(sed -n 's/^version: Commit=//p' <<<"$resources"))"
    if [ "$program" = "$strict_program" ]; then
      echo "$program: Windows GUI subsystem, imports only KnownDLLs"
    else
      echo "$program: Windows GUI subsystem, imports only system DLLs${outside[$program]:+ and ${outside[$program]}}"
    fi
  else
    status=1
  fi
done
[ $found -eq 1 ] || { echo "no shipped program found under $build"; exit 1; }
if [ $status -eq 0 ]; then echo "shipped programs: pass"; else echo "shipped programs: FAIL"; fi
exit $status
