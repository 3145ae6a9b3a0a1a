#!/usr/bin/env bash
# The real Orvel_wireguard.exe under Wine, one case per run:
#   wine_entry_test.sh BUILD_DIR CASE
# direct        started directly: the three lines of a failed launch, status 1
# unknown_dll   an unlisted DLL in the installation directory: status 2
# altered_dll   wireguard.dll with other content: status 2
# users_write   a file everyone may write (mode 666): status 2
# link          a symbolic link to a directory in the tree: status 2
# service_no_config   as the service without a configuration (see below)
# service_scripts     as the service with PreUp and scripts allowed
# Every status-2 case leaves the shared log as it was.
set -euo pipefail

build=$(cd "$1" && pwd)
case_name=$2
root=$(cd "$(dirname "$0")/../../../../../../.." && pwd)

export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
export PATH=/usr/lib/wine:$PATH

fail() {
  echo "FAIL ($case_name): $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-entry-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
dir=$work/install
mkdir -m 755 "$dir"
install -m 755 "$build/bin/Orvel_wireguard.exe" "$dir/"
install -m 644 "$build/src/driver/wireguard.dll" "$dir/"
install -m 644 "$build/src/internal/platform/pc/dll_security/standin_install/wintun.dll" "$dir/"

# A Wine server that is still shutting down after the prefix set-up makes the
# first Wine program fail at once; ask again for a few seconds.
user_temp=
for _ in 1 2 3 4 5 6 7 8 9 10; do
  user_temp=$(wine64 cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r') || true
  [ -n "$user_temp" ] && break
  sleep 1
done
[ -n "$user_temp" ] || fail "Wine did not answer for the temporary directory"
shared_log=$(wine64 winepath -u "$user_temp\\orvel.log" 2>/dev/null | tr -d '\r')
snapshot() { if [ -f "$shared_log" ]; then sha256sum <"$shared_log"; else echo none; fi; }
log_size() { if [ -f "$shared_log" ]; then stat -c %s "$shared_log"; else echo 0; fi; }

rfc3339='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+(Z|[+-][0-9]{2}:[0-9]{2})'
tags='\[app=Orvel\] \[process=Orvel_wireguard\] \[pid=[0-9]+\]'
utc8='[0-9]{8}_[0-9]{6}\.[0-9]{6}\+08'

# Runs the program directly; sets `status` and `report` (its standard error).
run_direct() {
  set +e
  report=$(wine64 "$dir/Orvel_wireguard.exe" 2>&1 >/dev/null | tr -d '\r')
  status=$?
  set -e
}

expect_refused() {
  local expected=$1
  local before
  before=$(snapshot)
  run_direct
  [ "$status" = 2 ] || fail "exit status $status, expected 2 ($report)"
  grep -qF "before process init: $expected" <<<"$report" || fail "report: $report"
  [ "$(snapshot)" = "$before" ] || fail "the shared log changed"
  echo "refused with status 2: $report"
}

case $case_name in
  direct)
    before=$(log_size)
    run_direct
    [ "$status" = 1 ] || fail "exit status $status, expected 1 ($report)"
    lines=$(tail -c +$((before + 1)) "$shared_log")
    echo "$lines"
    [ "$(wc -l <<<"$lines")" = 3 ] || fail "expected three lines"
    first=$(sed -n 1p <<<"$lines")
    second=$(sed -n 2p <<<"$lines")
    third=$(sed -n 3p <<<"$lines")
    [[ $first =~ ^$rfc3339\ $tags\ wireguard\ connect\ 0$ ]] || fail "line 1: $first"
    [[ $second =~ ^$utc8\ Tunnel\ Service\ run\ error\ (.+)$ ]] || fail "line 2: $second"
    cause=${BASH_REMATCH[1]}
    [[ $third =~ ^$rfc3339\ $tags\ wireguard\ connect\ failed\ (.+)$ ]] || fail "line 3: $third"
    [ "${BASH_REMATCH[2]}" = "$cause" ] || fail "different causes: '$cause' and '${BASH_REMATCH[2]}'"
    ;;
  unknown_dll)
    mkdir -m 755 "$dir/plugins"
    install -m 644 "$dir/wintun.dll" "$dir/plugins/Extra.dll"
    expect_refused 'native dll is not in manifest: plugins\Extra.dll'
    ;;
  altered_dll)
    printf 'x' >>"$dir/wireguard.dll"
    expect_refused 'native file hash mismatch: wireguard.dll'
    ;;
  users_write)
    printf '[Interface]\n' >"$dir/Orvel_Tunnel.conf"
    chmod 666 "$dir/Orvel_Tunnel.conf"
    expect_refused 'low privilege trustee has write access: '
    grep -qF 'Orvel_Tunnel.conf: WD' <<<"$report" || fail "report: $report"
    ;;
  link)
    mkdir -m 755 "$work/elsewhere"
    ln -s "$work/elsewhere" "$dir/data"
    expect_refused 'reparse point is not allowed: '
    ;;
  service_no_config)
    out=$(ORVEL_BUILD=$build bash "$root/scripts/wine-service.sh" none) || fail "wine-service.sh failed: $out"
    echo "$out"
    [ "$(tail -n 1 <<<"$out")" = "service stopped: exit code 2" ] || fail "exit code"
    grep -q 'wireguard connect 0$' <<<"$out" || fail "no 'wireguard connect 0'"
    grep -q 'wireguard connect 1$' <<<"$out" || fail "no 'wireguard connect 1'"
    ;;
  service_scripts)
    cat >"$work/Orvel_Tunnel.conf" <<'CONF'
[Interface]
PrivateKey = AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=
Address = 10.7.0.2/32
PreUp = echo pre-up ran from %WIREGUARD_TUNNEL_NAME%

[Peer]
PublicKey = ZWZnaGlqa2xtbm9wcXJzdHV2d3h5ent8fX5/gIGCg4Q=
AllowedIPs = 10.7.0.0/24
Endpoint = 127.0.0.1:51820
CONF
    out=$(ORVEL_BUILD=$build bash "$root/scripts/wine-service.sh" "$work/Orvel_Tunnel.conf" \
      --allow-scripts) || fail "wine-service.sh failed: $out"
    echo "$out"
    grep -q 'cmd> pre-up ran from Orvel_Tunnel' <<<"$out" || fail "no cmd> line"
    ring=$(sed -n '/^== ring log/,/^service/p' <<<"$out" | grep -v '^service' | grep -v '^== ')
    grep -q 'Shutting down$' <<<"$(tail -n 1 <<<"$ring")" || fail "the ring log does not end with Shutting down"
    last=$(tail -n 1 <<<"$out")
    [[ $last =~ ^service\ stopped:\ exit\ code\ [0-9]+$ ]] || fail "last line: $last"
    [ "$last" != "service stopped: exit code 0" ] || fail "the firewall cannot work under Wine"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name)"
