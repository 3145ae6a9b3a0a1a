#!/usr/bin/env bash
# Builds every fuzz target once, then runs each for its set time. A fuzzer
# keeps one core busy, so they run in lanes side by side, one lane per core
# up to one per fuzzer (ORVEL_FUZZ_LANES sets the number): the longest
# first, each to the lane with the least time so far. Each lane's output is
# printed whole when every lane has ended, so the lines of two fuzzers never
# interleave. Fails when any fuzzer fails.
#   fuzz/run-all.sh [--build-only]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"

# One line per fuzzer: seconds|target|what it fuzzes|its script under fuzz/
# and the arguments that follow the seconds.
fuzzers=(
  "60|conf_fuzzer|configuration parser|conf/run.sh"
  "30|ringlog_fuzzer|ring-log reader|ringlog/run.sh"
  "20|pellam_fuzzer|Pellam command line|pellam/run.sh"
  "20|sddl_fuzzer|DACL reader|dll_security/run.sh sddl"
  "20|manifest_key_fuzzer|manifest keys|dll_security/run.sh manifest_key"
  "20|conf_secrets_fuzzer|keys planted in configuration text|conf_secrets/run.sh"
)

targets=()
for f in "${fuzzers[@]}"; do
  IFS='|' read -r _ target _ _ <<<"$f"
  targets+=("$target")
done
sh "$root/fuzz/configure.sh"
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
[ "${1:-}" != --build-only ] || exit 0
export ORVEL_FUZZ_BUILT=1

lanes=${ORVEL_FUZZ_LANES:-$(nproc)}
[ "$lanes" -le ${#fuzzers[@]} ] || lanes=${#fuzzers[@]}
[ "$lanes" -ge 1 ] || lanes=1
lane_seconds=()
lane_fuzzers=()
for ((i = 0; i < lanes; i++)); do
  lane_seconds[i]=0
  lane_fuzzers[i]=""
done
# Longest first, each to the lane that ends soonest.
while IFS= read -r f; do
  least=0
  for ((i = 1; i < lanes; i++)); do
    [ "${lane_seconds[i]}" -lt "${lane_seconds[least]}" ] && least=$i
  done
  lane_fuzzers[least]+="$f"$'\n'
  lane_seconds[least]=$((lane_seconds[least] + ${f%%|*}))
done < <(printf '%s\n' "${fuzzers[@]}" | sort -t'|' -k1,1nr)

# Runs a lane's fuzzers one after another; a failure does not stop the
# lane, so every fuzzer runs its time.
run_lane() {
  local seconds target what run script args failed=0
  while IFS='|' read -r seconds target what run; do
    [ -n "$seconds" ] || continue
    read -r script args <<<"$run"
    echo "-- $what, $seconds seconds"
    # shellcheck disable=SC2086 # the arguments are words of the table
    sh "$root/fuzz/$script" "$seconds" $args || failed=1
  done <<<"$1"
  return $failed
}

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
for ((i = 0; i < lanes; i++)); do
  run_lane "${lane_fuzzers[i]}" >"$logs/$i" 2>&1 &
  pids[i]=$!
done
status=0
for ((i = 0; i < lanes; i++)); do
  wait "${pids[i]}" || status=1
done
for ((i = 0; i < lanes; i++)); do
  cat "$logs/$i"
done
if [ "$status" -ne 0 ]; then
  echo "fuzz: a fuzzer found a failure or did not run (see above)"
  exit 1
fi
echo "fuzz: every fuzzer ran its time and found nothing"
