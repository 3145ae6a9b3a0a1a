#!/usr/bin/env bash
# Builds every fuzz target once, then runs them for their set times in two
# lanes side by side (a fuzzer keeps one core busy; the machines that run
# this have two). Each lane's output is printed whole when it ends, so the
# lines of two fuzzers never interleave. Fails when any fuzzer fails.
#   lane 1: configuration parser 60 s, DACL reader 20 s
#   lane 2: ring-log reader 30 s, Pellam's command line 20 s, manifest keys 20 s,
#           keys planted in configuration text 20 s
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
sh "$root/fuzz/configure.sh"
cmake --build "$build" -j2 --target conf_fuzzer pellam_fuzzer ringlog_fuzzer sddl_fuzzer \
  manifest_key_fuzzer conf_secrets_fuzzer
export ORVEL_FUZZ_BUILT=1

lane1() {
  echo "-- configuration parser, 60 seconds"
  sh "$root/fuzz/conf/run.sh" 60
  echo "-- DACL reader, 20 seconds"
  sh "$root/fuzz/dll_security/run.sh" 20 sddl
}
lane2() {
  echo "-- ring-log reader, 30 seconds"
  sh "$root/fuzz/ringlog/run.sh" 30
  echo "-- Pellam command line, 20 seconds"
  sh "$root/fuzz/pellam/run.sh" 20
  echo "-- manifest keys, 20 seconds"
  sh "$root/fuzz/dll_security/run.sh" 20 manifest_key
  echo "-- keys planted in configuration text, 20 seconds"
  sh "$root/fuzz/conf_secrets/run.sh" 20
}

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
lane1 >"$logs/1" 2>&1 &
first=$!
lane2 >"$logs/2" 2>&1 &
second=$!
status=0
wait "$first" || status=1
wait "$second" || status=1
cat "$logs/1" "$logs/2"
if [ "$status" -ne 0 ]; then
  echo "fuzz: a fuzzer found a failure or did not run (see above)"
  exit 1
fi
echo "fuzz: every fuzzer ran its time and found nothing"
