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
  if [ ! -x "$tunnel_sim" ]; then
    if [ "${ORVEL_HOST_BUILD_FIXED:-0}" = 1 ]; then
      echo "wine-service: $tunnel_sim is missing; build the host preset first" >&2
      return 1
    fi
    echo "wine-service: building tunnel-sim in $host (once)" >&2
    if [ ! -f "$host/CMakeCache.txt" ]; then
      (cd "$root" && cmake --preset host -B "$host" >/dev/null) || return 1
    fi
    cmake --build "$host" --target tunnel-sim >/dev/null || return 1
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
