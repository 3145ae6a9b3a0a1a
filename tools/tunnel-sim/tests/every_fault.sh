#!/bin/sh
# Fails each call that --list-calls names, once, in a run of its own, and
# checks that every run ends within a minute with a true last line: the
# stopped line (with the exit status that goes with what was left behind),
# or "not started: " with exit status 1, or the fatal error that ends the
# process when the driver's library or one of its functions cannot be had,
# with exit status 2; and that a fault whose call never
# came is named just before it, with exit status 1.
# Usage: every_fault.sh TUNNEL_SIM CONFIG
sim=$1
config=$2
fail=0
calls=$(timeout 60 "$sim" --list-calls "$config") || { echo "--list-calls failed"; exit 1; }
[ -n "$calls" ] || { echo "--list-calls named nothing"; exit 1; }

check() {  # name expected-status output-file status
  last=$(tail -n 1 "$3")
  before=$(tail -n 2 "$3" | head -n 1)
  case "$last" in
    "stopped: exit code "*", service-specific "*", left behind: nothing")
      expected=0 ;;
    "stopped: exit code "*", service-specific "*", left behind: "*)
      expected=1 ;;
    "not started: "?*)
      expected=1 ;;
    "fatal error: "?*)
      # A library or one of its functions that cannot be had ends the
      # process at once, by design.
      expected=2 ;;
    *)
      echo "$1: no true last line: $last"; fail=1; return ;;
  esac
  case "$last" in
    "stopped: exit code 777,"*) expected=1 ;;
  esac
  case "$before" in
    "fault not fired: "*) expected=1 ;;
  esac
  if [ "$4" != "$expected" ]; then
    echo "$1: exit status $4 after: $last"; fail=1
  fi
}

# Each run spends most of its time waiting for the ring log's follower, so
# several run side by side (ORVEL_FAULT_RUNS at a time, default 8); run N
# writes its output and exit status to files of its own, checked in the
# order --list-calls gave.
runs=$(mktemp -d)
trap 'rm -rf "$runs"' EXIT
export sim config runs
n=0
for call in $calls; do
  n=$((n + 1))
  printf '%s\n%s\n' "$n" "$call"
done | xargs -d '\n' -n 2 -P "${ORVEL_FAULT_RUNS:-8}" sh -c '
  timeout 60 "$sim" --allow-scripts --stop --fail "$2" "$config" > "$runs/$1.out" 2>&1
  echo $? > "$runs/$1.status"' run
n=0
for call in $calls; do
  n=$((n + 1))
  status=$(cat "$runs/$n.status" 2>/dev/null || echo none)
  if [ "$status" = none ]; then echo "$call: did not run"; fail=1; continue; fi
  if [ "$status" = 124 ]; then echo "$call: did not end within a minute"; fail=1; continue; fi
  check "$call" "" "$runs/$n.out" "$status"
done

out=$runs/last.out

# A call that never comes.
timeout 60 "$sim" --stop --fail NoSuchCall "$config" > "$out" 2>&1
status=$?
if [ "$(tail -n 2 "$out" | head -n 1)" != "fault not fired: NoSuchCall" ] || [ "$status" != 1 ]; then
  echo "NoSuchCall: not named as not fired (status $status)"; tail -n 2 "$out"; fail=1
fi
# The dispatcher refusing: the service never started.
timeout 60 "$sim" --stop --fail StartServiceCtrlDispatcherW "$config" > "$out" 2>&1
status=$?
case "$(tail -n 1 "$out")" in
  "not started: "*) [ "$status" = 1 ] || { echo "not started with status $status"; fail=1; } ;;
  *) echo "StartServiceCtrlDispatcherW: $(tail -n 1 "$out")"; fail=1 ;;
esac
exit $fail
