#!/usr/bin/env bash
# Runs the real Orvel_wireguard.exe as the Windows service
# "WireGuardTunnel$Orvel_Tunnel" under Wine, once, and shows what it did.
#
#   scripts/wine-service.sh CONFIG [--allow-scripts]
#   scripts/wine-service.sh CONFIG --full [--allow-scripts]
#   scripts/wine-service.sh CONFIG --up
#   scripts/wine-service.sh CONFIG --fail CALL [--allow-scripts]
#   scripts/wine-service.sh CONFIG --kill
#   scripts/wine-service.sh CONFIG --kill-restart
#   scripts/wine-service.sh CONFIG --release
#   scripts/wine-service.sh CONFIG --guide
#   scripts/wine-service.sh CONFIG --kit
#   ... with a mode other than --guide and --kit, also --old-windows or
#   --dnscache-disabled; with --full, also --tamper
#
# CONFIG is a tunnel configuration file, or "none" to start the service
# without one. --allow-scripts sets the administrator switch
# DangerousScriptExecution, so the configuration's PreUp/PostUp/PreDown/
# PostDown commands run through Wine's cmd.exe.
#
# Without a mode it lays out an installation directory in a temporary place
# (the program, the stand-in wireguard.dll and wintun.dll the build made, the
# configuration as Orvel_Tunnel.conf; modes 755/644, which Wine reports as
# read and execute for Everyone), registers the service, starts it, waits
# until it has stopped, prints the part of the shared log this run wrote,
# the ring log dump, and as its last line "service stopped: exit code N";
# then it removes the service and the directory. Wine's own filtering engine
# answers 1764, so the service stops at the firewall step. Its own exit
# status is 0 when the service ran and stopped, 1 when it could not be run.
#
# The modes run the whole tunnel in a Wine prefix of its own, where the
# stand-in fwpuclnt.dll and iphlpapi.dll (src/standins) replace
# Wine's in Orvel_wireguard.exe only (global override builtin, per-program
# override native), with the test copy of the program whose filtering engine
# also sees the service SID that Wine's service tokens lack. The stand-ins
# send every call to the simulated system process orvel_system.exe, which
# the script starts before the service and ends on every way out; it holds
# the filtering engine, the IP stack and the driver's adapters, writes the
# state and the complete system report, and when the service process ends
# removes what Windows removes with a process (its log is shown after a
# kill). What is "left behind" is read from it once the service process is
# gone.
#   --full     leaves the configuration's first IPv4 address on an
#              interface that is down (an earlier tunnel's, which the service
#              must clean up), starts the service, waits for "Startup
#              complete", prints what
#              the tunnel put on the system, changes the network one step at
#              a time (the default interface's MTU; the default routes moved
#              to another interface; the tunnel's IPv4 interface removed and
#              added again) with what the tunnel did about each, stops the
#              service with the service manager and checks what was left.
#              Once up and after each change it compares the complete system
#              report with tunnel-sim's for the same configuration and
#              changes (scripts/wine-service-report.sh): "system report: same
#              as the simulated Windows (N lines)", or the differing lines
#              and a failed run; then runs tunnelconf.exe report, which reads
#              the system back through its query calls, as a process of its
#              own and compares its text with tunnel-sim's and with the
#              stand-ins' own network and filtering parts: "live report:
#              same as the simulated Windows (N lines)", or the step, the
#              differences and a failed run. After the stop it must print
#              "nothing of tunnel Orvel_Tunnel on this system"
#   --up       as --full without the stale address and the network
#              changes: up, the system report compared once, stopped
#   --fail CALL  the first call of CALL in the stand-ins fails with 1359
#              (ERROR_INTERNAL_ERROR); the service must stop with that code
#   --kill     the service process is killed while the tunnel is up, and
#              must be gone; what the system then keeps must be exactly
#              what Windows keeps after a crash: the DNS settings the tunnel
#              stored for its adapter's GUID, nothing else; tunnelconf.exe
#              report must then say "left behind:" with exactly that, exit 1
#   --kill-restart  as --kill, then the service is started again with the
#              service manager; once up, its complete system report must
#              equal that of the clean first start, and the live report
#              tunnel-sim's; then it is stopped
#   --release  as --full, with the release program (no service SID): it
#              must stop at the firewall step with exit code 1319
#   --guide    runs the service command sequence of docs/integration.md as
#              it stands there (scripts/wine-service-guide.sh), on an
#              installation in the prefix's C:\Program Files\Orvel
#   --kit      runs scripts/windows/verify-on-windows.cmd, the kit for real
#              Windows, with cmd.exe on the same installation, tunnelconf.exe
#              beside it (scripts/wine-service-kit.sh): its last line must be
#              "verify-on-windows: passed" with exit status 0, and the system
#              process must hold nothing of the tunnel afterwards
# With a mode, the prefix can play two other kinds of Windows:
#   --old-windows  a Windows 10 older than version 2004: the stand-in IP
#              Helper without SetInterfaceDnsSettings
#              (src/standins/before_2004/iphlpapi.dll), and a running DNS
#              client service "dnscache" (the stand-in orvel_dnscache.exe)
#              that takes the parameter change after the program wrote the
#              interface's registry values and has the system process apply
#              them. The DNS settings must arrive that way, and the system
#              report must be what it is on a newer Windows
#   --dnscache-disabled  a DNS client service "dnscache" ("DNS Client")
#              registered as disabled: every start of the tunnel must log
#              the warning about it in the ring log once. Without this
#              option no run may log it (Wine has no dnscache; the
#              older-Windows one runs)
# --full, --kill and --kill-restart first require that the service reached RUNNING and
# wrote "Startup complete" to its ring log; otherwise they say the service
# never came up and fail.
# They end with "service stopped: exit code N, service-specific M, left
# behind: nothing" (or what was left), N and M as the service manager
# reports them. Exit status 0 when nothing was left and the run went as its
# mode asks (--full, --up, --kill-restart: exit code 0 and, for --full, every
# network change answered as expected; --fail: the injected code;
# --release: 1319; --kill: any), else 1.
#
# Environment: ORVEL_BUILD (default build/windows, built with
# `cmake --build --preset windows --target Orvel_wireguard orvel_standin_wireguard orvel_standin_wintun ringlog` and, for
# the modes, `Orvel_wireguard_service_sid orvel_standin_fwpuclnt orvel_standin_iphlpapi orvel_system`
# (--full, --up, --kill and --kill-restart: also `tunnelconf`),
# with --old-windows or --dnscache-disabled also
# `orvel_standin_iphlpapi_before_2004 orvel_dnscache`), WINEPREFIX
# (default $ORVEL_BUILD/wineprefix; for the modes ORVEL_STANDIN_PREFIX,
# default $ORVEL_BUILD/wineprefix-standin), ORVEL_HOST_BUILD (--full: the host
# build with tunnel-sim, default build/host), ORVEL_SERVICE_TIMEOUT (seconds to
# wait for the stop, default 120), ORVEL_EXPECT_FILTERS (with a mode: the
# number of filters the tunnel must have added once up).
set -euo pipefail
# A command that fails outside a check ends the run; say which, so that the
# run never ends without a last line that tells why.
trap 'echo "wine-service: ended by a failed command at line $LINENO of ${BASH_SOURCE[0]##*/} (exit $?): $BASH_COMMAND"' ERR

root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  echo "usage: $0 CONFIG|none [--allow-scripts] [--full [--tamper] | --up | --fail CALL | --kill | --kill-restart | --release | --guide | --kit] [--old-windows | --dnscache-disabled]" >&2
  exit 2
}
config=${1:-}
[ -n "$config" ] || usage
shift
allow_scripts=0
mode=plain
fail_call=""
old_windows=0
dnscache_disabled=0
tamper=0
while [ $# -gt 0 ]; do
  case $1 in
    --allow-scripts) allow_scripts=1 ;;
    --old-windows) old_windows=1 ;;
    --dnscache-disabled) dnscache_disabled=1 ;;
    --tamper) tamper=1 ;;
    --full | --up | --kill | --kill-restart | --release | --guide | --kit)
      [ "$mode" = plain ] || usage
      mode=${1#--}
      ;;
    --fail)
      [ "$mode" = plain ] && [ -n "${2:-}" ] || usage
      mode=fail
      fail_call=$2
      shift
      ;;
    *) usage ;;
  esac
  shift
done
# The other kinds of Windows need the stand-ins' prefix; older Windows
# relies on a running DNS client.
if [ "$old_windows$dnscache_disabled" != 00 ]; then
  case $mode in plain | guide | kit) usage ;; esac
  [ "$old_windows$dnscache_disabled" != 11 ] || usage
fi
[ "$tamper" = 0 ] || [ "$mode" = full ] || usage
if [ "$config" != none ] && [ ! -f "$config" ]; then
  echo "wine-service: no such configuration file: $config" >&2
  exit 2
fi

build=${ORVEL_BUILD:-$root/build/windows}
build=$(cd "$build" && pwd)
exe=$build/bin/Orvel_wireguard.exe
wireguard_dll=$build/src/driver/wireguard.dll
wintun_dll=$build/src/internal/platform/pc/dll_security/standin_install/wintun.dll
ringlog=$build/bin/ringlog.exe
needed=("$exe" "$wireguard_dll" "$wintun_dll" "$ringlog")
targets="Orvel_wireguard orvel_standin_wireguard orvel_standin_wintun ringlog"
if [ "$mode" != plain ]; then
  standin_dir=$build/src/standins
  # The test copy, unless the release program itself is to be shown.
  [ "$mode" != release ] && exe=$build/bin/service-test/Orvel_wireguard.exe
  system_exe=$standin_dir/orvel_system.exe
  iphlpapi_dll=$standin_dir/iphlpapi.dll
  [ "$old_windows" = 1 ] && iphlpapi_dll=$standin_dir/before_2004/iphlpapi.dll
  dnscache_exe=$standin_dir/orvel_dnscache.exe
  needed+=("$exe" "$standin_dir/fwpuclnt.dll" "$iphlpapi_dll" "$system_exe")
  targets="$targets Orvel_wireguard_service_sid orvel_standin_fwpuclnt orvel_standin_iphlpapi orvel_system"
  # The live report's reader, for the modes that compare what is on the
  # system with it.
  tunnelconf_exe=$build/bin/tunnelconf.exe
  case $mode in
    full | up | kill | kill-restart | kit)
      needed+=("$tunnelconf_exe")
      targets="$targets tunnelconf"
      ;;
  esac
  if [ "$old_windows$dnscache_disabled" != 00 ]; then
    needed+=("$dnscache_exe")
    targets="$targets orvel_standin_iphlpapi_before_2004 orvel_dnscache"
  fi
fi
for f in "${needed[@]}"; do
  if [ ! -f "$f" ]; then
    echo "wine-service: $f is missing; build it with" >&2
    echo "  cmake --build --preset windows --target $targets" >&2
    exit 2
  fi
done

if [ "$mode" = plain ]; then
  export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
else
  # A prefix of its own: the other Wine runs of the program keep Wine's own
  # filtering engine and IP Helper.
  export WINEPREFIX=${ORVEL_STANDIN_PREFIX:-$build/wineprefix-standin}
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
export PATH=/usr/lib/wine:$PATH
if [ ! -d "$WINEPREFIX/drive_c/windows/system32" ]; then
  echo "wine-service: making the Wine prefix $WINEPREFIX (once)" >&2
  bash "$root/cmake/wine-run.sh" "$WINEPREFIX" --init
fi
if [ "$mode" != plain ]; then
  system32=$WINEPREFIX/drive_c/windows/system32
  install -m 644 "$standin_dir/fwpuclnt.dll" "$iphlpapi_dll" "$system32/"
  # Wine's own libraries for every program, the stand-ins for ours: the
  # service program and the live report's reader, each by an entry of its
  # own.
  overrides=$(mktemp "${TMPDIR:-/tmp}/orvel-overrides.XXXXXX")
  printf '%s\r\n' 'REGEDIT4' '' \
    '[HKEY_CURRENT_USER\Software\Wine\DllOverrides]' \
    '"fwpuclnt"="builtin"' '"iphlpapi"="builtin"' '' >"$overrides"
  for program in Orvel_wireguard.exe tunnelconf.exe; do
    printf '%s\r\n' "[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\$program\\DllOverrides]" \
      '"fwpuclnt"="native"' '"iphlpapi"="native"' '' >>"$overrides"
  done
  wine64 regedit /S "$(wine64 winepath -w "$overrides" | tr -d '\r')" >/dev/null 2>&1
  rm -f "$overrides"
  state_dir=$WINEPREFIX/drive_c/orvel-standin
  rm -rf "$state_dir"
  mkdir -p "$state_dir"
  [ "$mode" = fail ] && echo "$fail_call" >"$state_dir/fail.txt"
  # The configuration's first IPv4 address, left on an interface that is
  # down by an earlier tunnel: the service must clean it up.
  stale=""
  if [ "$mode" = full ] && [ "$config" != none ]; then
    stale=$(sed -n 's/^[[:space:]]*Address[[:space:]]*=//p' "$config" | tr ',' '\n' | tr -d ' \r' |
      grep -m1 -E '^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+/[0-9]+$' || true)
    [ -n "$stale" ] && echo "stale-address $stale" >"$state_dir/control-1.txt"
  fi
fi

# Every Wine program below runs without the keeper's pipe (descriptor 9)
# and the system process's (8): one that inherited it, such as the service
# manager Wine starts on first use, would keep them alive after the script
# closes its end.
wine() { wine64 "$@" 9>&- 8>&-; }

service='WireGuardTunnel$Orvel_Tunnel'
work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-service.XXXXXX")
dir=$work/install
# How the service's Unix processes are found: by their installation path.
process_pattern="$(basename "$work").*Orvel_wireguard"
if [ "$mode" = guide ] || [ "$mode" = kit ]; then
  # Where the guide installs the program.
  dir=$WINEPREFIX/drive_c/Program\ Files/Orvel
  process_pattern="Program Files.Orvel.Orvel_wireguard"
  rm -rf "$dir"
fi
mkdir "$dir"
keeper=""
system_process=""
dnscache_made=0
# Ends the simulated system process: its input closes, then, if it is still
# there after 5 seconds, it is killed.
stop_system_process() {
  [ -n "$system_process" ] || return 0
  exec 8>&-
  for _ in $(seq 50); do
    kill -0 "$system_process" 2>/dev/null || break
    sleep 0.1
  done
  kill "$system_process" 2>/dev/null || true
  wait "$system_process" 2>/dev/null || true
  system_process=""
}
# The DNS client service of --old-windows and --dnscache-disabled goes,
# once stopped (a running service that is deleted stays registered until it
# stops, and the next run registers it again).
remove_dnscache() {
  [ "$dnscache_made" = 1 ] || return 0
  wine sc stop dnscache >/dev/null 2>&1 || true
  local deadline=$((SECONDS + 10))
  while [ $SECONDS -lt $deadline ]; do
    wine sc query dnscache 2>/dev/null | tr -d '\r' | grep -qE 'STATE *: *[234]' || break
    sleep 0.1
  done
  wine sc delete dnscache >/dev/null 2>&1 || true
  dnscache_made=0
}
cleanup() {
  wine sc stop "$service" >/dev/null 2>&1 || true
  wine sc delete "$service" >/dev/null 2>&1 || true
  remove_dnscache
  if [ "$mode" != plain ]; then
    # The interface keys the system process made with the adapters.
    for tcpip in Tcpip Tcpip6; do
      wine reg delete "HKLM\\System\\CurrentControlSet\\Services\\$tcpip\\Parameters\\Interfaces" /f >/dev/null 2>&1 || true
    done
  fi
  stop_system_process
  if [ "$allow_scripts" = 1 ]; then
    wine reg delete 'HKLM\Software\WireGuard' /v DangerousScriptExecution /f >/dev/null 2>&1 || true
  fi
  # Closing the keeper's input ends the keeper.
  if [ -n "$keeper" ]; then
    exec 9>&-
    wait "$keeper" 2>/dev/null || true
  fi
  rm -rf "$work"
  case $mode in guide | kit) rm -rf "$dir" ;; esac
}
trap cleanup EXIT

chmod 755 "$dir"
install -m 755 "$exe" "$dir/Orvel_wireguard.exe"
install -m 644 "$wireguard_dll" "$dir/wireguard.dll"
install -m 644 "$wintun_dll" "$dir/wintun.dll"
[ "$config" != none ] && install -m 644 "$config" "$dir/Orvel_Tunnel.conf"

# --full, --up and --kill-restart compare what the tunnel put on the system
# with what the same tunnel puts on the simulated Windows, and these and
# --kill with what tunnelconf.exe report reads back from the system
# (scripts/wine-service-report.sh).
case $mode in
  full | up | kill | kill-restart) source "$root/scripts/wine-service-report.sh" ;;
esac
# --full also has the program judge the machine at every step
# (scripts/wine-service-verify.sh).
[ "$mode" != full ] || source "$root/scripts/wine-service-verify.sh"
case $mode in
  full | up | kill-restart) [ "$config" = none ] || simulate_reports || exit 1 ;;
esac

# Wine ends its service manager, and forgets the services' exit codes, soon
# after the last ordinary Wine process ends: one waits on its input for the
# whole run.
# A Wine server of the prefix that is still shutting down (after the prefix
# was set up, say) takes the service manager down with it: let it finish.
timeout 120 wineserver -w || true

mkfifo "$work/keeper"
# A keeper started while an earlier Wine server of the prefix is still
# shutting down goes down with it; start it again until it stays.
for attempt in 1 2 3 4 5; do
  wine64 cmd /q /k <"$work/keeper" >/dev/null 2>&1 &
  keeper=$!
  exec 9>"$work/keeper"
  wine cmd /c exit 0 >/dev/null 2>&1 || true
  sleep 2
  kill -0 "$keeper" 2>/dev/null && break
  exec 9>&-
  wait "$keeper" 2>/dev/null || true
  keeper=""
done
if [ -z "$keeper" ]; then
  echo "wine-service: cannot keep a Wine process running in $WINEPREFIX" >&2
  exit 1
fi

if [ "$mode" != plain ]; then
  # The simulated system process, serving before the service starts: it
  # writes its state once it listens.
  mkfifo "$work/system-input"
  wine64 "$system_exe" <"$work/system-input" >"$work/system.log" 2>&1 9>&- &
  system_process=$!
  exec 8>"$work/system-input"
  for _ in $(seq 300); do
    [ -f "$state_dir/iphlpapi-system.txt" ] && break
    kill -0 "$system_process" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -f "$state_dir/iphlpapi-system.txt" ]; then
    echo "wine-service: the simulated system process did not come up:" >&2
    cat "$work/system.log" >&2
    exit 1
  fi
fi

# The DNS client of the other kinds of Windows, registered (and on older
# Windows started) before the tunnel starts.
if [ "$old_windows$dnscache_disabled" != 00 ]; then
  wine sc delete dnscache >/dev/null 2>&1 || true
  dnscache_start=demand
  [ "$dnscache_disabled" = 1 ] && dnscache_start=disabled
  dnscache_made=1
  wine sc create dnscache binPath= "$(wine winepath -w "$dnscache_exe" | tr -d '\r')" \
    start= "$dnscache_start" displayname= "DNS Client" >/dev/null
  if [ "$old_windows" = 1 ]; then
    wine sc start dnscache >/dev/null
    running=""
    for _ in $(seq 100); do
      wine sc query dnscache | tr -d '\r' | grep -qE 'STATE *: *4' && running=1 && break
      sleep 0.1
    done
    if [ -z "$running" ]; then
      echo "wine-service: the stand-in DNS client service did not start" >&2
      exit 1
    fi
  fi
fi

user_temp=$(wine cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')
shared_log=$(wine winepath -u "$user_temp\\orvel.log" 2>/dev/null | tr -d '\r')
before=0
[ -f "$shared_log" ] && before=$(stat -c %s "$shared_log")

if [ "$allow_scripts" = 1 ]; then
  wine reg add 'HKLM\Software\WireGuard' /v DangerousScriptExecution /t REG_DWORD /d 1 /f >/dev/null
else
  wine reg delete 'HKLM\Software\WireGuard' /v DangerousScriptExecution /f >/dev/null 2>&1 || true
fi

wine sc delete "$service" >/dev/null 2>&1 || true
binpath=$(wine winepath -w "$dir/Orvel_wireguard.exe" | tr -d '\r')
# The guide's own command sequence registers and starts the service, and so
# does the kit.
case $mode in guide | kit) ;; *) wine sc create "$service" binPath= "$binpath" >/dev/null ;; esac
# A start right after the prefix was set up can fail while Wine's own
# start-up services settle; try a few times.
started=""
for attempt in 1 2 3 4 5 6; do
  case $mode in guide | kit) break ;; esac
  start_time=$(date +%s.%N)
  if started=$(wine sc start "$service" 2>&1); then break; fi
  [ "$attempt" = 6 ] && {
    echo "wine-service: the service did not start: $(tr -d '\r' <<<"$started")" >&2
    exit 1
  }
  sleep 2
done

query() { wine sc query "$service" | tr -d '\r'; }
state_number() { sed -n 's/.*STATE *: *\([0-9]*\).*/\1/p' <<<"$1"; }

# Waits until the service is in state $1 (4 running, 1 stopped) or stopped;
# leaves the last answer in `state`.
wait_for_state() {
  local want=$1 deadline=$((SECONDS + ${ORVEL_SERVICE_TIMEOUT:-120})) now
  while [ $SECONDS -lt $deadline ]; do
    state=$(query)
    now=$(state_number "$state")
    [ "$now" = "$want" ] || [ "$now" = 1 ] && return 0
    sleep 0.1
  done
  return 1
}

if [ "$mode" != plain ]; then
  source "$root/scripts/wine-service-standin.sh"
  exit $?
fi

state=""
if ! wait_for_state 1; then
  echo "wine-service: the service did not stop within ${ORVEL_SERVICE_TIMEOUT:-120} s" >&2
  exit 1
fi
# The process writes its last line after the service has stopped.
for _ in 1 2 3 4 5 6 7 8 9 10; do
  [ -f "$shared_log" ] && tail -c +$((before + 1)) "$shared_log" | grep -q 'wireguard connect [1f]' && break
  sleep 0.5
done

echo "== shared log ($user_temp\\orvel.log), this run"
[ -f "$shared_log" ] && tail -c +$((before + 1)) "$shared_log"
echo "== ring log ($binpath\\..\\log.bin)"
if [ -f "$dir/log.bin" ]; then
  wine "$ringlog" dump "$(wine winepath -w "$dir/log.bin" | tr -d '\r')" | tr -d '\r'
else
  echo "(no ring log)"
fi
win32=$(sed -n 's/.*WIN32_EXIT_CODE *: *\([0-9]*\).*/\1/p' <<<"$state")
specific=$(sed -n 's/.*SERVICE_EXIT_CODE *: *\([0-9]*\).*/\1/p' <<<"$state")
[ "$win32" = 1066 ] && echo "service-specific exit code $specific"
echo "service stopped: exit code $win32"
