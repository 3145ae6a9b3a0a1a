# The machine read back and judged by the program itself, in the Wine runs
# of scripts/wine-service.sh --full: tunnelconf.exe verify (the live machine
# against the configuration brought up on a simulation of that machine),
# tunnelconf.exe leaks --live (the leak matrix against the filters and
# routes as read) and tunnelconf.exe snapshot (the machine as a starting
# network, which the host's tunnel-sim must bring the tunnel up on with the
# same report as the Wine service). With --tamper, changes behind the
# tunnel's back (control lines of the system process,
# src/standins/system/tampering.h), each of which verify must name.
# Sourced by wine-service.sh; uses the functions of wine-service-standin.sh
# and wine-service-report.sh.

verify_runs=0
verify_seconds_all=0

# Runs `tunnelconf.exe ARGS...` as a process of its own; leaves its
# standard output in tool_text (carriage returns dropped), its error output
# in tool_errors and its exit status in tool_status, then waits (bounded)
# until the system process has seen the process end.
run_tool() {
  local clients started deadline
  clients=$(ip_state | awk '$1 == "pid"')
  [ -n "${tunnelconf_win:-}" ] || tunnelconf_win=$(wine winepath -w "$tunnelconf_exe" | tr -d '\r')
  tool_status=0
  started=$(date +%s.%N)
  wine "$tunnelconf_win" "$@" >"$work/tool.txt" 2>"$work/tool.err" || tool_status=$?
  tool_text=$(tr -d '\r' <"$work/tool.txt")
  tool_errors=$(tr -d '\r' <"$work/tool.err")
  deadline=$((SECONDS + 10))
  while [ "$(ip_state | awk '$1 == "pid"')" != "$clients" ] && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
  done
  verify_runs=$((verify_runs + 1))
  verify_seconds_all=$(awk -v a="$started" -v b="$(date +%s.%N)" -v all="$verify_seconds_all" \
    'BEGIN { printf "%.2f", all + b - a }')
}

tool_details() {
  sed -n '1,40s/^/  /p' <<<"$tool_text"
  [ -z "$tool_errors" ] || sed 's/^/  error output: /' <<<"$tool_errors"
  echo "  exit status $tool_status"
}

# The configuration as the service has it, for the tools' CONFIG argument.
config_win() { wine winepath -w "$dir/Orvel_Tunnel.conf" | tr -d '\r'; }

# verify must find that the system matches the configuration; $1 says when.
check_verify() {
  local when=$1
  run_tool verify "$(config_win)"
  if [ "$tool_status" = 0 ] && grep -q '^verify: the system matches the configuration (' <<<"$tool_text"; then
    echo "verify $when: $(grep '^verify: ' <<<"$tool_text")"
    return
  fi
  echo "verify $when: does not say the system matches"
  tool_details
  problem "verify $when does not find that the system matches the configuration"
}

# The live leak matrix against the host's for the same configuration on the
# machine as it is now: the host's tunnelconf takes the Wine machine's
# snapshot as its network and classifies against the plan it simulates
# there; the live one classifies against the filters and routes it reads.
check_leaks() {
  local when=$1 host_tool=${ORVEL_HOST_BUILD:-$root/build/host}/bin/tunnelconf expected
  run_tool snapshot "$(wine winepath -w "$work/step.network" | tr -d '\r')"
  if [ "$tool_status" != 0 ] || [ ! -s "$work/step.network" ]; then
    echo "snapshot $when: failed"
    tool_details
    problem "tunnelconf.exe snapshot $when failed"
    return
  fi
  expected=$("$host_tool" leaks "$work/sim/Orvel_Tunnel.conf" --network "$work/step.network" 2>&1) || true
  run_tool leaks "$(config_win)" --live
  if [ "$tool_text" = "$expected" ]; then
    echo "leaks --live $when: same as tunnelconf leaks on the same network ($(grep -c '' <<<"$tool_text") lines)"
    return
  fi
  echo "leaks --live $when: differs from tunnelconf leaks on the same network (-: host, +: tunnelconf.exe leaks --live)"
  diff -U1 <(echo "$expected") <(echo "$tool_text") | tail -n +3 | sed -n '1,40s/^/  /p' || true
  [ -z "$tool_errors" ] || sed 's/^/  error output: /' <<<"$tool_errors"
  problem "the live leak matrix $when differs from the host's"
}

# verify must fail (exit status 1) with a line that holds $2; $1 says what
# was changed.
check_verify_names() {
  local what=$1 expected=$2 named
  run_tool verify "$(config_win)"
  named=$(grep -F -m1 -- "$expected" <<<"$tool_text" || true)
  if [ "$tool_status" = 1 ] && [ -n "$named" ]; then
    echo "  verify names it: $named"
  else
    echo "  verify does not name it (no line with: $expected):"
    tool_details
    problem "verify does not name the change \"$what\""
  fi
}

# Every step of --full: verify and the live leak matrix. With the adapter's
# IPv4 interface removed by Windows, the system cannot match: verify must
# say that it is missing, and the configuration's plan is no reference for
# the machine's matrix then, which is shown as it is.
check_live_machine() {
  case $1 in
    *'"remove-ip-interface 4"'*)
      check_verify_names "$1" "v4 interface: missing"
      run_tool leaks "$(config_win)" --live
      echo "leaks --live $1 (not compared: the system cannot match the configuration): $(tail -n 1 <<<"$tool_text")"
      grep -F ' LEAK' <<<"$tool_text" | sed 's/^/  /' || true
      ;;
    *)
      check_verify "$1"
      check_leaks "$1"
      ;;
  esac
}

# Once up: the machine's snapshot under Wine, loaded by the host's
# tunnel-sim, must bring the tunnel up with the Wine service's report.
check_snapshot_start() {
  local host_sim=${ORVEL_HOST_BUILD:-$root/build/host}/bin/tunnel-sim expected actual
  run_tool snapshot "$(wine winepath -w "$work/up.network" | tr -d '\r')"
  if [ "$tool_status" != 0 ] || [ ! -s "$work/up.network" ]; then
    tool_details
    problem "tunnelconf.exe snapshot once up failed"
    return
  fi
  mkdir -p "$work/snap"
  cp "$config" "$work/snap/Orvel_Tunnel.conf"
  if ! "$host_sim" "$work/snap/Orvel_Tunnel.conf" --network "$work/up.network" \
    --report "$work/snap/report.txt" >"$work/snap/output.txt" 2>&1; then
    echo "tunnel-sim on the Wine machine's snapshot did not bring the tunnel up and down cleanly:"
    tail -n 5 "$work/snap/output.txt" | sed 's/^/  /'
    problem "tunnel-sim on the Wine machine's snapshot failed"
    return
  fi
  expected=$(awk '/^step [0-9]+: / { on = ($2 == "0:"); next } on' "$work/snap/report.txt")
  actual=$(wine_report)
  if [ "$actual" = "$expected" ]; then
    echo "tunnel-sim on the Wine machine's snapshot: same system report as the Wine service ($(grep -c '' <<<"$actual") lines)"
    return
  fi
  echo "tunnel-sim on the Wine machine's snapshot: differs from the Wine service (-: tunnel-sim --network, +: Wine)"
  diff -U2 <(echo "$expected") <(echo "$actual") | tail -n +3 | sed -n '1,60s/^/  /p' || true
  problem "tunnel-sim on the Wine machine's snapshot differs from the Wine service"
}

# One change behind the tunnel's back: made, then verify must name it with a
# line that holds $2; then undone, and verify must find the system matching
# again.
tamper_step() {
  local change=$1 expected=$2 what=$3
  echo "tampering: $what"
  send_control $change || return
  check_verify_names "$what" "$expected"
  send_control restore || return
  check_verify "after undoing it"
}

# The three changes, one at a time. The route is the first IPv4 route the
# tunnel made on its adapter.
tamper_steps() {
  local route
  route=$(ip_state | awk '$1 == "interface" && $3 == "kind=adapter" { adapter[$2] = 1 }
    $1 == "route" && adapter[$2] && $3 == "v4" && $NF == "made-by=program" { print $4; exit }')
  if [ -n "$route" ]; then
    tamper_step "delete-route $route" "route $route: missing" "the tunnel's route $route deleted"
  else
    problem "no IPv4 route of the tunnel to delete"
  fi
  tamper_step "foreign-permit-filter" 'filter "Foreign permit-all (planted)": on the system, not expected' \
    "a permit-all filter of another provider in the tunnel's sublayer, above its weights"
  tamper_step "dns-server 192.0.2.53" "DNS v4: 192.0.2.53 on the system" \
    "the adapter's IPv4 DNS server changed to 192.0.2.53"
}
