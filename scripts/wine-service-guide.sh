# The --guide mode of scripts/wine-service.sh: runs the service command
# sequence of docs/integration.md (the sc.exe lines between its "service
# sequence" markers) under Wine, word for word, and checks each step: the
# service is created, started and running with its filters, stopped with
# exit code 0 and nothing left behind, and deleted. Sourced by
# scripts/wine-service-standin.sh; uses its functions and the variables of
# wine-service.sh.
#
# Wine 8's sc has no sidtype (it exits 1 without output) and Wine's service
# tokens carry no service SID, so the program installed is the test copy
# whose filtering engine also sees the service SID; without it the tunnel
# would stop at the firewall step with 1319.

guide=$root/docs/integration.md
mapfile -t commands < <(sed -n '/^<!-- service sequence: begin -->$/,/^<!-- service sequence: end -->$/p' "$guide" |
  grep '^sc\.exe ' || true)
if [ ${#commands[@]} -eq 0 ]; then
  echo "wine-service: no service command sequence in $guide"
  return 1
fi

stopped_code=""
stopped=0
ran=0
for line in "${commands[@]}"; do
  ran=$((ran + 1))
  mapfile -d '' words < <(python3 -c 'import shlex, sys; print("\0".join(shlex.split(sys.argv[1])), end="")' "$line")
  verb=${words[1]}
  echo "> $line"
  status=0
  output=$(wine sc "${words[@]:1}" 2>&1 | tr -d '\r') || status=$?
  case $verb in
    sidtype)
      if [ $status -ne 0 ] && [ -z "$output" ]; then
        echo "  (Wine 8's sc has no sidtype: exit $status, no output; the test copy with the service SID stands in)"
      else
        echo "$output" | sed 's/^/  /'
      fi
      ;;
    start)
      # A start right after the prefix was set up can fail while Wine's own
      # start-up services settle.
      for attempt in 2 3 4 5 6; do
        [ $status -ne 0 ] || break
        sleep 2
        status=0
        output=$(wine sc "${words[@]:1}" 2>&1 | tr -d '\r') || status=$?
      done
      start_time=$(date +%s.%N)
      if [ $status -ne 0 ]; then
        problem "the service did not start: $output"
        break
      fi
      state=""
      if ! wait_for_state 4 || [ "$(state_number "$state")" != 4 ]; then
        problem "the service is not running: $(grep -E 'STATE|EXIT_CODE' <<<"$state" | tr -s ' ' | paste -sd ';')"
        break
      fi
      echo "  running after $(elapsed "$start_time" "$(date +%s.%N)")"
      settle
      print_system | sed 's/^/  /'
      filters=$(fw_state | awk '$1 == "filter" { n++ } END { print n + 0 }')
      if [ -n "${ORVEL_EXPECT_FILTERS:-}" ] && [ "$filters" != "$ORVEL_EXPECT_FILTERS" ]; then
        problem "$filters filters, expected $ORVEL_EXPECT_FILTERS"
      fi
      ;;
    query)
      [ $status -eq 0 ] || problem "sc query failed: $output"
      grep -E 'STATE|EXIT_CODE' <<<"$output" | sed 's/^ */  /' || true
      ;;
    stop)
      [ $status -eq 0 ] || problem "sc stop failed: $output"
      wait_for_state 1 || true
      for _ in $(seq 50); do
        [ -z "$(service_processes)" ] && break
        sleep 0.2
      done
      [ -z "$(service_processes)" ] || problem "the service process is still running"
      stopped_code=$(sed -n 's/.*WIN32_EXIT_CODE *: *\([0-9]*\).*/\1/p' <<<"$state")
      stopped=1
      [ "$stopped_code" = 0 ] || problem "exit code $stopped_code, expected 0"
      left=$(left_behind 0)
      [ -z "$left" ] || problem "left behind: $(paste -sd ';' <<<"$left" | sed 's/;/; /g')"
      ;;
    delete)
      [ $status -eq 0 ] || problem "sc delete failed: $output"
      if wine sc query "$service" >/dev/null 2>&1; then
        problem "the service is still known after sc delete"
      else
        echo "  the service is gone (sc query fails)"
      fi
      ;;
    *)
      [ $status -eq 0 ] || problem "sc $verb failed: $output"
      ;;
  esac
done
[ $stopped = 1 ] || problem "the sequence never stopped the service"
echo "== ring log"
ring_log | sed 's/^/  /'
echo "guide: $ran of ${#commands[@]} commands of $(basename "$guide") run; service stopped: exit code ${stopped_code:-none}, problems: $failures"
[ "$failures" = 0 ] || exit 1
