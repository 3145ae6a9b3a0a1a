# The modes of scripts/wine-service.sh that run the whole tunnel on the
# stand-in filtering engine and IP Helper (--full, --fail, --kill,
# --kill-restart, --release, --guide, --kit). Sourced by it once the service is registered and
# started (--guide: before it is registered, which the guide's own command
# sequence does, scripts/wine-service-guide.sh);
# uses its variables (service, work, dir, state_dir, mode, config, ringlog,
# start_time) and functions (wine, query, state_number, wait_for_state).
# The state is the simulated system process's (orvel_system.exe,
# src/standins/system/system_process.cpp).

failures=0
problem() {
  echo "wine-service: $*"
  failures=$((failures + 1))
}

# The simulated system process's state file of a library's part.
state_file() {
  [ -f "$state_dir/$1-system.txt" ] && echo "$state_dir/$1-system.txt"
  return 0
}
ip_state() {
  local f
  f=$(state_file iphlpapi)
  [ -n "$f" ] && cat "$f"
  return 0
}
fw_state() {
  local f
  f=$(state_file fwpuclnt)
  [ -n "$f" ] && cat "$f"
  return 0
}

# Waits until neither state file has changed, calls aside, for a second
# (at most 15 seconds): the tunnel has done what it does about the last event.
settle() {
  local last="" now same=0 deadline=$((SECONDS + 15)) f
  while [ $SECONDS -lt $deadline ]; do
    now=$( {
      ip_state
      fw_state
      f=$(state_file wireguard)
      [ -n "$f" ] && cat "$f"
    } | grep -v '^call ' || true)
    if [ "$now" = "$last" ]; then
      same=$((same + 1))
      [ $same -ge 5 ] && return 0
    else
      same=0
      last=$now
    fi
    sleep 0.2
  done
}

# The adapter's IP interface of family $1 (v4 or v6) with the addresses and
# routes the program made and the DNS settings, in the form tunnel-sim
# prints.
family_view() {
  ip_state | awk -v fam="$1" '
    $1 == "interface" && $3 == "kind=adapter" { adapter[$2] = 1 }
    $1 == "ipinterface" && adapter[$2] && $3 == fam {
      sub("metric=", "", $4); sub("mtu=", "", $5)
      print fam ": interface metric " $4 ", MTU " $5; found = 1 }
    $NF == "made-by=system" { next }
    $1 == "address" && adapter[$2] && $3 == fam { print "  address " $4 }
    $1 == "route" && adapter[$2] && $3 == fam {
      sub("metric=", "", $7); print "  route " $4 " via " $6 " metric " $7 }
    $1 == "dns" && adapter[$2] && $3 == fam {
      sub("servers=", "", $4); sub("search=", "", $5)
      gsub(",", " ", $4); gsub(",", " ", $5)
      line = "  DNS servers: " ($4 == "" ? "none" : $4)
      if ($5 != "") line = line "; search: " $5
      print line }
    END { if (!found) print fam ": no interface" }'
}

mtu_of() { family_view "$1" | sed -n 's/.*MTU \([0-9]*\)$/\1/p' | head -1; }

print_system() {
  echo "--- what the tunnel put on the system ---"
  ip_state | awk '$1 == "interface" && $3 == "kind=adapter" {
    alias = $0; sub(/.* alias=/, "", alias)
    sub("status=", "", $5)
    luid = $2; while (length(luid) < 16) luid = "0" luid
    sub("guid=", "", $6)
    printf "adapter %s GUID %s LUID 0x%s, %s\n", alias, $6, luid, ($5 == 1 ? "up" : "down") }'
  family_view v4
  family_view v6
  fw_state | awk '$1 == "filter" { n++; name = $0; sub(/.* name=/, "", name); names[n] = name }
    END { print "filters: " n + 0; for (i = 1; i <= n; i++) print "  " names[i] }'
  ip_state | awk '$1 == "registration" { n++ } END { print "change notifications registered: " n + 0 }'
}

# Hands one network change to the stand-in IP Helper and waits until it has
# been applied and the tunnel has done what it does about it; with --full,
# then compares the system report with the simulated Windows' of the same
# step.
report_step=0
control_count=0
[ -n "${stale:-}" ] && control_count=1
# Hands one control line to the system process and waits until it has been
# applied and the tunnel has done what it does about it; false, with a
# problem, when the system process did not take it or could not make it.
send_control() {
  control_count=$((control_count + 1))
  echo "$*" >"$state_dir/control-$control_count.tmp"
  mv "$state_dir/control-$control_count.tmp" "$state_dir/control-$control_count.txt"
  local deadline=$((SECONDS + 10)) result
  while [ ! -f "$state_dir/control-$control_count.done" ]; do
    [ $SECONDS -lt $deadline ] || {
      problem "the stand-in did not take the network change \"$*\""
      return 1
    }
    sleep 0.1
  done
  settle
  result=$(ip_state | sed -n "s/^applied $control_count .*: //p")
  [ "$result" = ok ] || {
    problem "the system process could not make the change \"$*\": ${result:-no answer}"
    return 1
  }
}
control() {
  send_control "$@" || return
  if [ "$mode" = full ] && [ -n "${sim_report:-}" ]; then
    report_step=$((report_step + 1))
    compare_report "$report_step" "after \"$*\""
    compare_live "$report_step" "after \"$*\""
    check_live_machine "after \"$*\""
  fi
}

# The tunnel's MTU for a default interface of MTU $1: 80 less, not below
# the family's floor; unchanged ($2) when the configuration sets an MTU.
expected_mtu() {
  local mtu=$(($1 - 80)) floor=$3
  if grep -qiE '^[[:space:]]*MTU[[:space:]]*=' "$config" 2>/dev/null; then
    echo "$2"
  else
    echo $((mtu > floor ? mtu : floor))
  fi
}

mtu_change() {
  local what=$1 new_default=$2 b4 b6 a4 a6 e4 e6
  shift 2
  b4=$(mtu_of v4)
  b6=$(mtu_of v6)
  control "$@" || return
  a4=$(mtu_of v4)
  a6=$(mtu_of v6)
  e4=$(expected_mtu "$new_default" "$b4" 576)
  e6=$(expected_mtu "$new_default" "$b6" 1280)
  local line="network change: $what: tunnel MTU v4 $b4 -> $a4, v6 $b6 -> $a6"
  if [ "$a4" = "$e4" ] && [ "$a6" = "$e6" ]; then
    echo "$line"
  else
    echo "$line (expected v4 $e4, v6 $e6)"
    problem "the tunnel's MTU did not follow the default interface"
  fi
}

readd_family() {
  local before after removed
  before=$(family_view v4)
  control remove-ip-interface 4 || return
  removed=$(family_view v4)
  control add-ip-interface 4 || return
  after=$(family_view v4)
  local summary
  summary=$(awk '/address/ { a++ } /route/ { r++ } /DNS/ { d = $0; sub(/^ *DNS servers: /, "", d) }
    END { printf "%d address(es), %d route(s), DNS %s", a, r, (d == "" ? "none" : d) }' <<<"$after")
  # The DNS settings stay in the interface's registry key, as on Windows.
  if grep -qE '^  (address|route) ' <<<"$removed"; then
    echo "network change: tunnel IPv4 interface removed and added again: rows of the removed interface stayed"
    sed 's/^/  /' <<<"$removed"
    problem "the simulated IP stack kept the routes or addresses of a removed interface"
  elif [ "$after" = "$before" ]; then
    echo "network change: tunnel IPv4 interface removed and added again: v4 set up again as before ($summary)"
  else
    echo "network change: tunnel IPv4 interface removed and added again: v4 differs ($summary)"
    diff <(echo "$before") <(echo "$after") | sed 's/^/  /'
    problem "the tunnel did not set IPv4 up again as before"
  fi
}

# The Unix processes of the service (its installation path is this run's).
service_processes() { pgrep -f -- "$process_pattern" || true; }

# Waits (at most 10 seconds) until the system process has seen every client
# process end and cleaned up after it.
clients_gone() {
  local deadline=$((SECONDS + 10))
  while [ $SECONDS -lt $deadline ]; do
    ip_state | grep -q '^pid ' || return 0
    sleep 0.1
  done
  return 1
}

# What of the service's objects the system still holds once its process is
# gone, read from the system process: anything of the filtering engine, the
# adapter and every address, route, DNS setting or notification
# registration the program made. Windows keeps the DNS settings of an
# adapter that is gone under its GUID ("dns-kept"), so a stop that does not
# clear them leaves them for the next adapter of that GUID: after a stop
# they must be empty. After a kill they are what Windows keeps; see
# kept_by_system.
left_behind() {
  local killed=$1
  clients_gone || echo "the system process still counts a client process as alive"
  fw_state | awk -v killed="$killed" -v killed_pid="${killed_pid:-none}" '
    $1 == "session" || $1 == "provider" || $1 == "sublayer" || $1 == "filter" { left[$1]++ }
    $1 == "allocations" && $2 > 0 && !killed { print "filtering-engine memory never freed: " $2 }
    $1 == "wrong-frees" && $2 > 0 { print "filtering-engine wrong frees: " $2 }
    $1 == "ended" && $2 != killed_pid {
      split($3, a, "="); split($4, w, "=")
      if (a[2] > 0) print "filtering-engine memory never freed by process " $2 ": " a[2]
      if (w[2] > 0) print "filtering-engine wrong frees by process " $2 ": " w[2] }
    END { for (k in left) print left[k] " " k "(s)" }'
  ip_state | awk -v killed="$killed" -v killed_pid="${killed_pid:-none}" '
    $1 == "interface" && $3 == "kind=adapter" { print $0 }
    ($1 == "address" || $1 == "route") && $NF == "made-by=program" { print $0 }
    $1 == "dns" || $1 == "registration" { print $0 }
    $1 == "dns-kept" && !killed && ($4 != "servers=" || $5 != "search=") { print $0 }
    $1 == "tables" && $2 > 0 && !killed { print "IP Helper tables never freed: " $2 }
    $1 == "wrong-frees" && $2 > 0 { print "IP Helper wrong frees: " $2 }
    $1 == "ended" && $2 != killed_pid {
      split($3, a, "="); split($4, w, "=")
      if (a[2] > 0) print "IP Helper tables never freed by process " $2 ": " a[2]
      if (w[2] > 0) print "IP Helper wrong frees by process " $2 ": " w[2] }'
}

# The DNS settings the tunnel's adapters have now, as "GUID family
# servers search", for comparing with what the system keeps after them.
adapter_dns() {
  ip_state | awk '
    $1 == "interface" && $3 == "kind=adapter" { sub("guid=", "", $6); guid[$2] = $6 }
    $1 == "dns" && ($2 in guid) { print guid[$2], $3, $4, $5 }' | sort
}
# What the system keeps of adapters that are gone, in the same form.
kept_by_system() { ip_state | awk '$1 == "dns-kept" { print $2, $3, $4, $5 }' | sort; }

ring_log() {
  if [ -f "$dir/log.bin" ]; then
    wine "$ringlog" dump "$(wine winepath -w "$dir/log.bin" | tr -d '\r')" | tr -d '\r'
  else
    echo "(no ring log)"
  fi
}

startups() { ring_log | grep -c '\] Startup complete$' || true; }

# Waits until the ring log holds more than BEFORE (default 0) "Startup
# complete" lines while the service runs (bounded); false when it never
# does. The log keeps the lines of earlier starts, so a restart passes only
# on a line of its own.
startup_complete() {
  local before=${1:-0}
  local deadline=$((SECONDS + ${ORVEL_SERVICE_TIMEOUT:-120}))
  while [ $SECONDS -lt $deadline ]; do
    [ "$(startups)" -gt "$before" ] && return 0
    [ "$(state_number "$(query)")" = 4 ] || return 1
    sleep 0.5
  done
  return 1
}

elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f s", b - a }'; }

# Asks the service manager to stop the service and waits (bounded) until it
# has. A failed stop is a finding of the run, shown with the reason and the
# state the service manager reports (the service may have ended on its own),
# and the run goes on to the ring log and what was left behind. Wine's sc
# says why only on its error channel.
stop_service() {
  local answer status=0 why
  stop_time=$(date +%s.%N)
  answer=$(WINEDEBUG=-all,err+sc wine sc stop "$service" 2>&1) || status=$?
  if [ "$status" != 0 ]; then
    why=$(tr -d '\r' <<<"$answer" | sed -n 's/.*:sc:[a-z]* //p' | tail -1)
    problem "sc stop failed (${why:-exit code $status}); the service manager reports state $(state_number "$(query)")"
  fi
  wait_for_state 1 || true
}

# The warning of a disabled DNS client service, as the ring log holds it.
dnscache_warning='] Warning: the "DNS Client" (dnscache) service is disabled; please re-enable it'
dnscache_warnings() { ring_log | grep -cF -- "$dnscache_warning" || true; }

# With --dnscache-disabled: waits (at most 10 seconds) until the start's
# check has logged its warning, which runs beside the start-up.
await_dnscache_warning() {
  local deadline=$((SECONDS + 10))
  while [ $SECONDS -lt $deadline ]; do
    [ "$(dnscache_warnings)" -ge "$(startups)" ] && return 0
    sleep 0.2
  done
}

# The warning once for every start with a disabled DNS client, never
# without one; read from the final ring log in $work/ring.txt.
check_dnscache_warnings() {
  local warnings starts
  warnings=$(grep -cF -- "$dnscache_warning" "$work/ring.txt" || true)
  starts=$(grep -c '\] Startup complete$' "$work/ring.txt" || true)
  if [ "$dnscache_disabled" = 1 ]; then
    echo "DNS client service disabled: the warning logged $warnings time(s) in $starts start(s)"
    [ "$warnings" = "$starts" ] && [ "$starts" -gt 0 ] ||
      problem "the disabled DNS client service was warned about $warnings time(s), expected once for each of $starts start(s)"
  elif [ "$warnings" != 0 ]; then
    problem "the DNS client service is not disabled, yet the warning was logged $warnings time(s)"
  fi
}

# With --old-windows: the DNS settings went through the registry and the
# DNS client's parameter change, each applied in time.
check_dns_through_registry() {
  local changes late
  changes=$(ip_state | grep -c '^applied dnscache-' || true)
  echo "older Windows: $changes DNS parameter change(s) applied from the registry"
  [ "$changes" -gt 0 ] ||
    problem "no DNS settings arrived through the registry and the DNS client's parameter change"
  late=$(cd "$state_dir" && ls dnscache-*.late 2>/dev/null | paste -sd ' ' || true)
  [ -z "$late" ] || problem "parameter changes the system process did not apply in time: $late"
}

if [ "$mode" = guide ]; then
  source "$root/scripts/wine-service-guide.sh"
  return $?
fi
if [ "$mode" = kit ]; then
  source "$root/scripts/wine-service-kit.sh"
  return $?
fi

# Kills the service process while the tunnel is up, waits until the system
# process has cleaned up after it, and shows what went and what the system
# kept: exactly what Windows keeps after a crash (the DNS settings stored
# for the adapter's GUID), or the run fails.
kill_service() {
  local pid host_pids expected_kept kept left
  expected_kept=$(adapter_dns)
  pid=$(ip_state | awk '$1 == "pid" { print $2; exit }')
  host_pids=$(service_processes | paste -sd ' ')
  [ -n "$host_pids" ] || problem "no process of the service to kill"
  echo "killing the service process (pid $pid; on the host ${host_pids:-none})"
  killed=1
  killed_pid=$pid
  # Wine's taskkill has been seen, rarely, to leave the process running
  # (its answer went unseen then): it is tried up to three times, and what
  # it answered is shown when the process outlives a try.
  local attempt answer
  for attempt in 1 2 3; do
    answer=$(wine taskkill /F /PID "$pid" 2>&1 | tr -d '\r') || true
    # Wine's service manager may go on reporting the service as running
    # once its process is gone; what it reports is printed as it is.
    for _ in $(seq 50); do
      [ -z "$(service_processes)" ] && break
      sleep 0.1
    done
    [ -z "$(service_processes)" ] && break
    echo "taskkill, try $attempt: the process is still there; it answered: ${answer:-nothing}"
  done
  if [ -n "$host_pids" ] && [ -z "$(service_processes)" ]; then
    echo "the service process (pid $pid) is gone"
  else
    problem "the service process (pid $pid) is still there after the kill"
  fi
  local deadline=$((SECONDS + 2))
  state=$(query)
  while [ "$(state_number "$state")" != 1 ] && [ $SECONDS -lt $deadline ]; do
    sleep 0.2
    state=$(query)
  done
  clients_gone || problem "the system process did not notice that process $pid ended"
  echo "--- what the system process removed ---"
  sed -n "s/^client process $pid\(;.*\)/  process $pid\1/p" "$work/system.log" | sed 's/; /\n    /g'
  grep -q "^client process $pid" "$work/system.log" || problem "the system process logged no clean-up of process $pid"
  kept=$(kept_by_system)
  echo "--- what remained ---"
  if [ -n "$kept" ]; then
    sed 's/^/  kept by the system: DNS settings of /' <<<"$kept"
  fi
  left=$(left_behind 1)
  [ -z "$left" ] || sed 's/^/  left behind: /' <<<"$left"
  [ -n "$kept$left" ] || echo "  nothing"
  if [ "$kept" != "$expected_kept" ]; then
    problem "the system kept other DNS settings than the adapter's: expected \"${expected_kept:-none}\""
  fi
  after_kill_left=$left
  check_live_left_behind
}

# Starts the service again after the kill, waits for "Startup complete",
# prints the complete system report and compares it with the clean start's,
# then stops the service.
restart_service() {
  echo "starting the service again"
  local answer attempt started_before
  started_before=$(startups)
  for attempt in 1 2 3 4 5; do
    answer=$(wine sc start "$service" 2>&1) && break
    # Wine's service manager may take a moment to see the killed process go.
    sleep 1
  done
  start_time=$(date +%s.%N)
  if ! wait_for_state 4 || [ "$(state_number "$state")" != 4 ] || ! startup_complete "$started_before"; then
    problem "the service did not come up again: $(tr -d '\r' <<<"$answer" | tail -1)"
    killed=0
    return
  fi
  killed=0
  settle
  echo "--- after the restart ---"
  print_system
  local again
  again=$(wine_report)
  echo "== complete system report after the restart"
  echo "$again"
  if [ "$again" = "$clean_report" ]; then
    echo "system report after the restart: same as after a clean start ($(grep -c '' <<<"$again") lines)"
  else
    echo "system report after the restart: differs from a clean start's (-: clean start, +: after the restart)"
    diff -U2 <(echo "$clean_report") <(echo "$again") | tail -n +3 | sed -n '1,60s/^/  /p'
    problem "the system report after the restart differs from a clean start's"
  fi
  [ -n "${sim_report:-}" ] && compare_live 0 "after the restart"
  stop_service
}

state=""
if ! wait_for_state 4; then
  echo "wine-service: the service did not start within ${ORVEL_SERVICE_TIMEOUT:-120} s" >&2
  exit 1
fi
running_time=$(date +%s.%N)
first_state=$(state_number "$state")
killed=0
stop_time=""
up=0
[ "$first_state" = 4 ] && up=1
if [ "$mode" = full ] || [ "$mode" = up ] || [ "$mode" = kill ] || [ "$mode" = kill-restart ]; then
  # Everything below is about a tunnel that is up.
  [ "$up" = 1 ] && ! startup_complete && up=0
  if [ "$up" = 0 ]; then
    how="it stopped"
    [ "$(state_number "$(query)")" = 4 ] && how="it runs without \"Startup complete\" in its ring log"
    problem "the service never came up: $how"
  fi
fi
if [ "$up" = 0 ] && [ "$(state_number "$(query)")" = 4 ]; then
  stop_service
fi
if [ "$up" = 1 ]; then
  settle
  [ "$dnscache_disabled" = 1 ] && await_dnscache_warning
  print_system
  if { [ "$mode" = full ] || [ "$mode" = up ]; } && [ -n "${sim_report:-}" ]; then
    compare_report 0 "once up"
    compare_live 0 "once up"
    if [ "$mode" = full ]; then
      check_snapshot_start
      check_live_machine "once up"
    fi
  fi
  [ "$mode" = kill-restart ] && clean_report=$(wine_report)
  if [ -n "${ORVEL_EXPECT_FILTERS:-}" ]; then
    filters=$(fw_state | awk '$1 == "filter" { n++ } END { print n + 0 }')
    [ "$filters" = "$ORVEL_EXPECT_FILTERS" ] ||
      problem "$filters filters, expected $ORVEL_EXPECT_FILTERS"
  fi
  if [ -n "${stale:-}" ]; then
    if ip_state | awk -v a="$stale" '$1 == "interface" && / alias=Old tunnel$/ { old[$2] = 1 }
        $1 == "address" && old[$2] && $4 == a { found = 1 } END { exit !found }'; then
      echo "before start: stale address $stale on the disconnected interface Old tunnel: still there"
      problem "the tunnel did not clean up the stale address"
    else
      echo "before start: stale address $stale on the disconnected interface Old tunnel: cleaned up"
    fi
  fi
  if [ "$mode" = full ]; then
    mtu_change "default interface Ethernet MTU 1500 -> 1400" 1400 mtu Ethernet 1400
    mtu_change "default routes moved from Ethernet to Wi-Fi (MTU 1280)" 1280 \
      move-default-routes Ethernet Wi-Fi
    readd_family
    [ "$tamper" = 0 ] || tamper_steps
  fi
  if [ "$mode" = kill ] || [ "$mode" = kill-restart ]; then
    kill_service
    if [ "$mode" = kill-restart ]; then
      restart_service
    fi
  else
    stop_service
  fi
fi
stopped_time=$(date +%s.%N)
# The process ends soon after it reported the stop.
for _ in $(seq 50); do
  [ -z "$(service_processes)" ] && break
  sleep 0.2
done
[ -z "$(service_processes)" ] || problem "the service process is still running"
# Once the system has cleaned up after the service's process, its reader
# must find nothing of the tunnel.
if [ "$up" = 1 ] && [ "$killed" = 0 ]; then
  case $mode in
    full | up | kill-restart)
      clients_gone || problem "the system process still counts a client process as alive"
      check_live_nothing
      ;;
  esac
fi

echo "== ring log"
ring_log | tee "$work/ring.txt"
check_dnscache_warnings
[ "$old_windows" = 1 ] && check_dns_through_registry
echo "== times"
# The ring log's own time of "Startup complete" (local time, microseconds).
complete=$(sed -n 's/^\([0-9-]* [0-9:.]*\): .*\] Startup complete$/\1/p' "$work/ring.txt" | tail -1)
if [ -n "$complete" ]; then
  echo "sc start -> Startup complete: $(elapsed "$start_time" "$(date -d "$complete" +%s.%N)")"
else
  reached=running
  [ "$first_state" = 1 ] && reached=stopped
  echo "sc start -> $reached (no \"Startup complete\"): $(elapsed "$start_time" "$running_time")"
fi
[ -n "$stop_time" ] && echo "sc stop -> stopped: $(elapsed "$stop_time" "$stopped_time")"
# What the live reports took, each a Wine process of its own, and with the
# waits for the system process to see each end: what they add to the run.
if [ "${verify_runs:-0}" -gt 0 ]; then
  echo "tunnelconf.exe verify, snapshot and leaks --live: $verify_runs run(s), $verify_seconds_all s in all"
fi
if [ "${live_runs:-0}" -gt 0 ]; then
  echo "tunnelconf.exe report: $live_runs run(s), the slowest $live_seconds_slowest s, $live_seconds_all s in all"
fi

state=$(query)
win32=$(sed -n 's/.*WIN32_EXIT_CODE *: *\([0-9]*\).*/\1/p' <<<"$state")
specific=$(sed -n 's/.*SERVICE_EXIT_CODE *: *\([0-9]*\).*/\1/p' <<<"$state")
left=$(left_behind "$killed")
# Wine's libraries that import IP Helper would get the stand-in too.
importers=$( (cat "$state_dir"/modules-*.txt 2>/dev/null || true) | awk '$1 == "module" { print tolower($2) }' | sort -u |
  grep -xE 'netapi32\.dll|netprofm\.dll|wbemprox\.dll|wpcap\.dll|wsdapi\.dll|wsock32\.dll' || true)
[ -z "$importers" ] ||
  problem "loaded into the service process and importing IP Helper: $(paste -sd ' ' <<<"$importers")"
# Calls that only Wine's own libraries in the process make (the program
# never does), and crashes inside a stand-in's own code.
foreign=$( (cat "$state_dir"/foreign-*.txt 2>/dev/null || true) |
  awk '$1 == "foreign-call" { printf "%s%s x%s", sep, $2, $3; sep = ", " }')
[ -z "$foreign" ] || echo "calls into the stand-ins that the program never makes: $foreign"
# Calls the simulated system process did not answer in time.
unanswered=$(cat "$state_dir"/pipe-*.txt 2>/dev/null || true)
[ -z "$unanswered" ] ||
  problem "$(paste -sd ';' <<<"$unanswered" | sed 's/;/; /g') (system process log: $(tail -n 3 "$work/system.log" | paste -sd ' '))"
crashes=$(cat "$state_dir"/crash-*.txt 2>/dev/null || true)
[ -z "$crashes" ] || problem "crash inside a stand-in: $(paste -sd ';' <<<"$crashes" | sed 's/;/; /g')"
# What the program did that Windows would not survive (the stand-ins go on).
program_faults=$(ip_state | sed -n 's/^program-fault //p')
[ -z "$program_faults" ] ||
  problem "fault of the program: $(paste -sd ';' <<<"$program_faults" | sed 's/;/; /g')"
case $mode in
  full | up | kill-restart) [ "$win32" = 0 ] || problem "exit code $win32, expected 0" ;;
  fail)
    grep -q "^call $fail_call 1359$" <<<"$(ip_state; fw_state)" ||
      problem "no call of $fail_call failed"
    [ "$win32" = 1359 ] || problem "exit code $win32, expected 1359"
    ;;
  release) [ "$win32" = 1319 ] || problem "exit code $win32, expected 1319" ;;
esac
if [ "$killed" = 1 ]; then
  echo "the service manager reports state $(state_number "$state") after the kill"
else
  [ "$(state_number "$state")" = 1 ] || problem "the service did not stop"
fi
if [ -z "$left" ]; then
  echo "service stopped: exit code $win32, service-specific $specific, left behind: nothing"
else
  failures=$((failures + 1))
  echo "service stopped: exit code $win32, service-specific $specific, left behind: $(paste -sd ';' <<<"$left" | sed 's/;/; /g')"
fi
if [ "$failures" != 0 ]; then
  echo "wine-service: failed, $failures problem(s) above"
  exit 1
fi
