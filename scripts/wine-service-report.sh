# The comparison of scripts/wine-service.sh --full: the same configuration,
# under the same tunnel name, brought up by tunnel-sim on the simulated
# Windows with the same starting network and network changes, and the
# system report of each step (simulation/system_report.h) compared with the
# one the stand-ins write from what the real program gave them through the
# Windows structures. Sourced by wine-service.sh; uses its variables (root,
# work, config, stale) and, once the service runs, the stand-in state
# functions of wine-service-standin.sh.
#
# Environment: ORVEL_HOST_BUILD (default build/host): the host build with
# bin/tunnel-sim; built there when missing, unless
# ORVEL_HOST_BUILD_FIXED=1 (the CTest entries, which depend on the host
# build having been made).

# The network changes of --full, one control line each, in order (the
# stale address first when there is one); --up makes none.
report_changes() {
  [ "$mode" = full ] || return 0
  [ -n "${stale:-}" ] && echo "stale-address $stale"
  echo "mtu Ethernet 1400"
  echo "move-default-routes Ethernet Wi-Fi"
  echo "remove-ip-interface 4"
  echo "add-ip-interface 4"
}

# Runs tunnel-sim for the reports of every step into $sim_report.
simulate_reports() {
  local host=${ORVEL_HOST_BUILD:-$root/build/host} tunnel_sim
  tunnel_sim=$host/bin/tunnel-sim
  # The host's tunnelconf is the full runs' reference for the live leak
  # matrix.
  if [ ! -x "$tunnel_sim" ] || [ ! -x "$host/bin/tunnelconf" ]; then
    if [ "${ORVEL_HOST_BUILD_FIXED:-0}" = 1 ]; then
      echo "wine-service: $host/bin has no tunnel-sim or tunnelconf; build the host preset first" >&2
      return 1
    fi
    echo "wine-service: building tunnel-sim and tunnelconf in $host (once)" >&2
    if [ ! -f "$host/CMakeCache.txt" ]; then
      (cd "$root" && cmake --preset host -B "$host" >/dev/null) || return 1
    fi
    cmake --build "$host" --target tunnel-sim tunnelconf >/dev/null || return 1
  fi
  mkdir -p "$work/sim"
  # The tunnel's name is the file's: the same as the service's.
  cp "$config" "$work/sim/Orvel_Tunnel.conf"
  report_changes >"$work/sim/changes.txt"
  sim_report=$work/sim/report.txt
  if ! "$tunnel_sim" "$work/sim/Orvel_Tunnel.conf" --report "$sim_report" \
    --changes "$work/sim/changes.txt" >"$work/sim/output.txt" 2>&1; then
    echo "wine-service: tunnel-sim did not bring the tunnel up and down cleanly:" >&2
    tail -n 5 "$work/sim/output.txt" >&2
    return 1
  fi
}

# The report the stand-ins in the service process write: driver, network,
# filtering.
wine_report() {
  local library f
  for library in wireguard iphlpapi fwpuclnt; do
    f=$(state_file "$library")
    [ -n "$f" ] && sed -n 's/^report //p' "$f"
  done
  return 0
}

# Compares step $1 (0: up) of the simulated run with the Wine run now;
# $2 says when, for a difference.
compare_report() {
  local step=$1 when=$2 expected actual
  expected=$(awk -v n="$step" '/^step [0-9]+: / { on = ($2 == n ":"); next } on' "$sim_report")
  actual=$(wine_report)
  if [ "$actual" = "$expected" ]; then
    echo "system report: same as the simulated Windows ($(grep -c '' <<<"$actual") lines)"
    return
  fi
  echo "system report $when: differs from the simulated Windows (-: tunnel-sim, +: Wine)"
  # At most 60 lines of it; the rest would only repeat the fault.
  diff -U2 <(echo "$expected") <(echo "$actual") >"$work/report.diff" || true
  tail -n +3 "$work/report.diff" | sed -n '1,60s/^/  /p'
  problem "the system report $when differs from the simulated Windows"
}

# The live report: tunnelconf.exe report, run as a process of its own, reads
# what is on the system through the system's query calls (the stand-ins'
# exports, answered from the simulated system process), never from anything
# the tunnel wrote. Its text is compared three ways: with tunnel-sim's
# report of the same step and with the stand-ins' own, both without the
# driver's part, which no query call reads. What the runs cost is kept for
# the times at the end.
live_runs=0
live_seconds_all=0
live_seconds_slowest=0

# The report's parts a reader of the system gives: everything after the
# driver's adapters and their configurations.
without_driver() {
  awk '/^adapter / { skip = 1; next } skip && /^  / { next } { skip = 0; print }'
}

# The stand-ins' own network and filtering parts, as they are now.
standin_live_parts() {
  local library f
  for library in iphlpapi fwpuclnt; do
    f=$(state_file "$library")
    [ -n "$f" ] && sed -n 's/^report //p' "$f"
  done
  return 0
}

# Runs tunnelconf.exe report; leaves its standard output in live_text
# (carriage returns dropped), its error output in live_errors and its exit
# status in live_status, then waits (bounded) until the system process has
# seen the process end, so that no later step takes it for the service's,
# and fails the run when the system had to close an engine session or a
# registration after it. Memory it did not give back, or gave back wrongly,
# shows in what is left behind at the end.
run_live_report() {
  local started ended waited deadline clients cleanups left
  clients=$(ip_state | awk '$1 == "pid"')
  cleanups=$(ip_state | grep -c '^cleanup ' || true)
  [ -n "${tunnelconf_win:-}" ] || tunnelconf_win=$(wine winepath -w "$tunnelconf_exe" | tr -d '\r')
  live_status=0
  started=$(date +%s.%N)
  wine "$tunnelconf_win" report >"$work/live.txt" 2>"$work/live.err" || live_status=$?
  ended=$(date +%s.%N)
  live_text=$(tr -d '\r' <"$work/live.txt")
  live_errors=$(tr -d '\r' <"$work/live.err")
  deadline=$((SECONDS + 10))
  while [ "$(ip_state | awk '$1 == "pid"')" != "$clients" ] && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
  done
  waited=$(date +%s.%N)
  # The reader closes what it opened: the system process found nothing of
  # it to close when its process ended.
  left=$(ip_state | grep '^cleanup ' | tail -n +$((cleanups + 1)) | grep -E 'session|registration' || true)
  [ -z "$left" ] || problem "the live report's reader left open what the system closed when it ended: process ${left#cleanup }"
  live_runs=$((live_runs + 1))
  # The slowest run of the program itself; all runs with the waits.
  read -r live_seconds_all live_seconds_slowest < <(awk -v a="$started" -v b="$ended" -v c="$waited" \
    -v all="$live_seconds_all" -v slowest="$live_seconds_slowest" \
    'BEGIN { t = b - a; printf "%.2f %.2f\n", all + c - a, (t > slowest ? t : slowest) }')
}

# Shows the live report's error output and exit status after a finding.
live_details() {
  [ -z "$live_errors" ] || sed 's/^/  error output: /' <<<"$live_errors"
  echo "  exit status $live_status"
}

# Step $1 of the simulated run (0: up) against the live report now; $2 says
# when, for a difference. The stand-ins' parts are read before the reader
# runs, since its own engine session would be among them while it does.
compare_live() {
  local step=$1 when=$2 simulated standins
  simulated=$(awk -v n="$step" '/^step [0-9]+: / { on = ($2 == n ":"); next } on' "$sim_report" |
    without_driver)
  standins=$(standin_live_parts)
  run_live_report
  if [ "$live_status" = 0 ] && [ "$live_text" = "$simulated" ] && [ "$live_text" = "$standins" ]; then
    echo "live report: same as the simulated Windows ($(grep -c '' <<<"$live_text") lines)"
    return
  fi
  echo "live report $when: differs"
  if [ "$live_text" != "$simulated" ]; then
    echo "  from the simulated Windows (-: tunnel-sim, +: tunnelconf.exe report)"
    diff -U2 <(echo "$simulated") <(echo "$live_text") | tail -n +3 | sed -n '1,60s/^/  /p' || true
  fi
  if [ "$live_text" != "$standins" ]; then
    echo "  from the stand-ins' own report (-: stand-ins, +: tunnelconf.exe report)"
    diff -U2 <(echo "$standins") <(echo "$live_text") | tail -n +3 | sed -n '1,60s/^/  /p' || true
  fi
  live_details
  problem "the live report $when differs"
}

# After the stop: nothing of the tunnel is on the system.
check_live_nothing() {
  local expected="nothing of tunnel Orvel_Tunnel on this system"
  run_live_report
  if [ "$live_status" = 0 ] && [ "$live_text" = "$expected" ]; then
    echo "live report after the stop: $live_text"
    return
  fi
  echo "live report after the stop: expected \"$expected\", got:"
  sed -n '1,40s/^/  /p' <<<"$live_text"
  live_details
  problem "the live report after the stop does not say that nothing is left"
}

# After the kill: a first line "left behind: " naming each adapter GUID whose
# DNS settings the system kept and nothing else, then exactly those parts as
# the stand-ins' own report shows them; exit status 1. Wine's service
# manager never sees a killed service's process end (it goes on reporting
# the service running, with the process id it had, and a stop fails with
# 232), so this also shows that the reader asks for the process itself.
check_live_left_behind() {
  local parts first named kept scm
  parts=$(standin_live_parts)
  kept=$(kept_by_system | awk '{ print $1 }' | sort -u)
  scm=$(state_number "$(query)")
  run_live_report
  first=$(head -n 1 <<<"$live_text")
  named=$(sed -n 's/^left behind: //p' <<<"$first" | sed 's/, /\n/g' |
    sed -n 's/^DNS settings kept under \({[0-9A-F-]*}\)$/\1/p' | sort -u)
  if [ "$live_status" = 1 ] && [ -n "$kept" ] && [ "$named" = "$kept" ] &&
    [ "$(sed 's/, /\n/g' <<<"${first#left behind: }" | grep -c '')" = "$(grep -c '' <<<"$kept")" ] &&
    [ "$(tail -n +2 <<<"$live_text")" = "$parts" ]; then
    echo "live report after the kill: $first ($(grep -c '' <<<"$parts") line(s) of what the system kept)"
    return
  fi
  [ "${first#left behind: }" = "$first" ] || live_text=$(tail -n +2 <<<"$live_text")
  echo "live report after the kill: not exactly what the system kept (DNS settings of ${kept:-no GUID}; the service manager reports state $scm)"
  echo "  first line: $first"
  echo "  -: the stand-ins' own report, +: tunnelconf.exe report"
  diff -U2 <(echo "$parts") <(echo "$live_text") | tail -n +3 | sed -n '1,60s/^/  /p' || true
  live_details
  problem "the live report after the kill is not what the system kept"
}
