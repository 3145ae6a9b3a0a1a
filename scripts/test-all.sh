#!/usr/bin/env bash
# Builds everything and runs every test, on a fresh Debian machine too:
#   host-asan  all portable code, the simulated Windows, the tools and every
#              test, with AddressSanitizer and UndefinedBehaviorSanitizer
#   host       only tunnel-sim and tunnelconf, unsanitised: the simulated
#              Windows the Wine runs compare with, and the README's main job (every test
#              already runs in host-asan; ORVEL_HOST_ALL=1 builds and tests
#              all of host too)
#   host-tsan  the test programs marked CONCURRENCY, with ThreadSanitizer
#              (ORVEL_TSAN_ALL=1 builds and runs every test instead)
#   windows    the real programs, checked for subsystem, imports, link inputs,
#              manifest and version resource, signed with a certificate made
#              on the spot and verified, and the Windows test programs under
#              Wine
#   fuzz       under libFuzzer (clang): the fuzzers of fuzz/run-all.sh for
#              their set times, one core each
# The builds run in two lanes side by side, each build on every core; once
# all are done, the Wine runs go with the machine to themselves, then the
# other test runs (host-asan, host-tsan, signing, fuzzers) side by side,
# since most of them wait far more than they compute. On a machine of fewer than ORVEL_SIDE_BY_SIDE_CORES cores
# (default 8: each fuzzer wants a core, and so do the Wine runs) the builds
# and then the runs go one after another. A run's output is printed whole when
# it ends, so the lines of two runs never interleave.
# Every preset builds in batches of sources (unity build, see
# CMakePresets.json). The Linux builds here keep line tables only (-g1):
# sanitizer reports and stack dumps still name files and lines, and the
# compiler skips about a quarter of its work. Set ORVEL_FULL_DEBUG_INFO=1 to
# keep the presets' full debug information.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ORVEL_JOBS:-$(nproc)}

# Each step line gives the run's time so far; the line that closes a step
# gives its time on the clock and its processor time (user and system of
# every process it waited for; Wine's wineserver, which nothing waits for,
# is not counted). On a busy machine the processor time changes far less
# than the clock's, so it is the figure to compare runs by.
started=$SECONDS
clock_ticks=$(getconf CLK_TCK)
cpu_ticks=0
read_cpu_ticks() { # sets cpu_ticks without a subshell, whose counts would start at zero
  local fields
  read -r -a fields <"/proc/$BASHPID/stat"
  cpu_ticks=$((fields[15] + fields[16]))
}
cpu_text() { echo "$((($1 + clock_ticks / 2) / clock_ticks))s"; }
step_name=""
step() {
  local now=$SECONDS before=$cpu_ticks
  read_cpu_ticks
  if [ -n "$step_name" ]; then
    echo "== done: $step_name, $((now - step_started))s, cpu $(cpu_text $((cpu_ticks - before)))"
  fi
  step_name=$*
  step_started=$now
  if [ -n "$step_name" ]; then echo "== [$((now - started))s] $step_name"; fi
}

step "dependencies"
bash scripts/deps.sh

step "format"
bash scripts/check-format.sh

lean_debug_info=()
if [ "${ORVEL_FULL_DEBUG_INFO:-0}" != 1 ]; then
  lean_debug_info=(
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
    -DCMAKE_C_FLAGS_DEBUG=-g1
    -DCMAKE_CXX_FLAGS_DEBUG=-g1
  )
fi
presets=(host-asan host host-tsan windows)
step "configure: ${presets[*]}"
for preset in "${presets[@]}"; do
  if [ "$preset" = windows ]; then
    cmake --preset "$preset" >/dev/null
  else
    cmake --preset "$preset" "${lean_debug_info[@]}" >/dev/null
  fi
done

# `run NAME COMMAND...` starts a run beside the others (or, on a small
# machine, runs it now); `wait_runs` waits for every run started, prints
# each one's output with its time and processor time, and says which failed.
side_by_side=0
[ "$(nproc)" -ge "${ORVEL_SIDE_BY_SIDE_CORES:-8}" ] && side_by_side=1
runs=$(mktemp -d)
run_names=()
run_pids=()
# A run still going when the script ends (interrupted, say) is ended with
# everything it started.
kill_tree() {
  local child
  for child in $(pgrep -P "$1" || true); do kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
end_runs() {
  local pid
  for pid in "${run_pids[@]}"; do
    [ -z "$pid" ] || kill_tree "$pid"
  done
  rm -rf "$runs"
}
trap end_runs EXIT
run_one() { # LOG COMMAND...: runs COMMAND; its output and figures go to LOG.*
  local log=$1 begun=$SECONDS status=0 before
  shift
  read_cpu_ticks
  before=$cpu_ticks
  "$@" >"$log.out" 2>&1 || status=$?
  read_cpu_ticks
  echo "$status $((SECONDS - begun)) $((cpu_ticks - before)) $((begun - started))" >"$log.figures"
}
run() {
  local name=$1 log=$runs/${#run_names[@]}
  shift
  run_names+=("$name")
  if [ "$side_by_side" = 1 ]; then
    # In a subshell of its own, whose processor time is its run's alone.
    run_one "$log" "$@" &
    run_pids+=($!)
  else
    run_one "$log" "$@"
    run_pids+=("")
  fi
}
failed_runs=()
wait_runs() {
  local i figures
  for i in "${!run_names[@]}"; do
    [ -z "${run_pids[i]}" ] || wait "${run_pids[i]}" || true
    run_pids[i]=""
    figures=(1 0 0 0)
    [ -f "$runs/$i.figures" ] && read -r -a figures <"$runs/$i.figures"
    echo "== [${figures[3]}s] ${run_names[i]}"
    cat "$runs/$i.out" 2>/dev/null || true
    echo "== done: ${run_names[i]}, ${figures[1]}s, cpu $(cpu_text "${figures[2]}")"
    [ "${figures[0]}" = 0 ] || failed_runs+=("${run_names[i]} (exit status ${figures[0]})")
  done
  run_names=()
  run_pids=()
}

# Inside a run: COMMAND with a line before it and one with its figures.
timed() { # NAME COMMAND...
  local name=$1 begun=$SECONDS before status=0
  shift
  read_cpu_ticks
  before=$cpu_ticks
  echo "-- $name"
  "$@" || status=$?
  read_cpu_ticks
  echo "-- done: $name, $((SECONDS - begun))s, cpu $(cpu_text $((cpu_ticks - before)))"
  return $status
}

host_all=${ORVEL_HOST_ALL:-0}
tsan_all=${ORVEL_TSAN_ALL:-0}
# The builds, in two lanes side by side: a build keeps every core busy only
# part of its time (its last batches and links run alone), and the other
# lane takes up the rest. Each build is given every core.
linux_builds() {
  timed "host-asan: build" cmake --build --preset host-asan -j "$jobs" || return 1
  if [ "$tsan_all" = 1 ]; then
    timed "host-tsan: build" cmake --build --preset host-tsan -j "$jobs"
  else
    # ThreadSanitizer finds data races, which only the threaded tests can
    # show; building everything a fourth time would double the run.
    timed "host-tsan: build the concurrency tests" \
      cmake --build --preset host-tsan --target orvel_concurrency_tests -j "$jobs"
  fi
}
windows_and_fuzz_builds() {
  if [ "$host_all" = 1 ]; then
    timed "host: build" cmake --build --preset host -j "$jobs" || return 1
  else
    timed "host: build tunnel-sim, tunnelconf" \
      cmake --build --preset host --target tunnel-sim tunnelconf -j "$jobs" || return 1
  fi
  timed "windows: build" cmake --build --preset windows -j "$jobs" || return 1
  timed "fuzz: build" bash fuzz/run-all.sh --build-only
}
step ""
run "builds: host-asan, host-tsan" linux_builds
run "builds: host (tunnel-sim, tunnelconf), windows, fuzz" windows_and_fuzz_builds
wait_runs
if [ ${#failed_runs[@]} -gt 0 ]; then
  for f in "${failed_runs[@]}"; do echo "== failed: $f"; done
  echo "== [$((SECONDS - started))s] FAILED: a build"
  exit 1
fi

# The Wine runs take longest; they run two programs at a time as the
# preset says (the stand-in service runs one after another in their prefix,
# the other Windows tests beside them in the build's own), and with the
# machine to themselves: beside the fuzzers and the host tests, a Wine
# program was seen to end at its start without a word (once in four runs),
# which no run of Wine alone has shown.
windows_checks() { # both run, whatever the first says
  local status=0
  ctest --preset windows || status=1
  # The imports are checked against the system32 folder of the Wine prefix
  # the tests made.
  echo "-- windows: shipped programs"
  bash scripts/check-windows-programs.sh build/windows || status=1
  return $status
}
run "windows: tests under Wine, then the shipped programs" windows_checks
wait_runs
run "windows: the programs signed, and verified as ours (and a changed byte as not)" \
  bash scripts/check-signing.sh build/windows
run "fuzz: every fuzzer for its set time" bash fuzz/run-all.sh
run "host-asan: tests" ctest --preset host-asan -j "$jobs"
if [ "$tsan_all" = 1 ]; then
  run "host-tsan: tests" ctest --preset host-tsan -j "$jobs"
else
  run "host-tsan: tests labelled concurrency" ctest --preset host-tsan -L concurrency -j "$jobs"
fi
if [ "$host_all" = 1 ]; then
  run "host: tests" ctest --preset host -j "$jobs"
fi
wait_runs

if [ ${#failed_runs[@]} -gt 0 ]; then
  for f in "${failed_runs[@]}"; do echo "== failed: $f"; done
  echo "== [$((SECONDS - started))s] FAILED: ${#failed_runs[@]} of the test runs"
  exit 1
fi
echo "== [$((SECONDS - started))s] all passed"
