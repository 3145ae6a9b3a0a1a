# The --kit mode of scripts/wine-service.sh: the kit for real Windows,
# scripts/windows/verify-on-windows.cmd, run by Wine's cmd.exe with its
# defaults (the installation in C:\Program Files\Orvel, the results beside
# it) and tunnelconf.exe beside it, against the stand-ins with the test copy
# of the program. The kit's own verdict is one judge; the simulated system
# process is the other: afterwards it must hold nothing of the tunnel, and
# the service must be gone. Sourced by scripts/wine-service-standin.sh; uses
# its functions and the variables of wine-service.sh.

kit=$work/kit
mkdir -p "$kit"
# cmd.exe reads labels reliably only from lines that end in CR LF.
sed 's/\r*$/\r/' "$root/scripts/windows/verify-on-windows.cmd" >"$kit/verify-on-windows.cmd"
install -m 755 "$tunnelconf_exe" "$kit/tunnelconf.exe"
kit_win=$(wine winepath -w "$kit/verify-on-windows.cmd" | tr -d '\r')
echo "> cmd /c verify-on-windows.cmd"
kit_started=$(date +%s.%N)
kit_status=0
wine cmd /c "$kit_win" >"$work/kit.out" 2>&1 || kit_status=$?
kit_ended=$(date +%s.%N)
tr -d '\r' <"$work/kit.out" | sed 's/^/  /'
kit_last=$(tr -d '\r' <"$work/kit.out" | tail -n 1)

# What the kit wrote for support, each file's first lines.
for f in "$kit"/results/*; do
  [ -f "$f" ] || continue
  case $f in *.bin) continue ;; esac
  echo "== results/${f##*/}"
  tr -d '\r' <"$f" | sed -n '1,12s/^/  /p'
done

if [ "$kit_last" = "verify-on-windows: passed" ] && [ "$kit_status" = 0 ]; then
  echo "kit: passed, exit status 0"
elif [ "${kit_last#verify-on-windows: failed: }" != "$kit_last" ] && [ "$kit_status" = 1 ]; then
  problem "the kit failed at: ${kit_last#verify-on-windows: failed: }"
else
  problem "the kit ended with \"$kit_last\" and exit status $kit_status (a verdict and its status must agree)"
fi
# Whatever the kit said: the system holds nothing of the tunnel, and the
# service is gone.
for _ in $(seq 50); do
  [ -z "$(service_processes)" ] && break
  sleep 0.2
done
[ -z "$(service_processes)" ] || problem "the service process is still running"
left=$(left_behind 0)
[ -z "$left" ] || problem "left behind: $(paste -sd ';' <<<"$left" | sed 's/;/; /g')"
wine sc query "$service" >/dev/null 2>&1 && problem "the service is still installed after the kit"
echo "== ring log"
ring_log | sed 's/^/  /'
echo "kit: $(elapsed "$kit_started" "$kit_ended") under Wine; problems: $failures"
[ "$failures" = 0 ] || exit 1
