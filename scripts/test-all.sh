#!/usr/bin/env bash
# Builds everything and runs every test, on a fresh Debian machine too:
#   host       tunnel-sim only, unsanitised: the simulated Windows the Wine
#              runs compare with, and the README's main job
#              (ORVEL_HOST_ALL=1 builds everything and runs every test here
#              too)
#   host-asan  all portable code, the simulated Windows, the tools, the
#              benchmarks and every test, with AddressSanitizer and
#              UndefinedBehaviorSanitizer
#   host-tsan  the test programs marked CONCURRENCY, with ThreadSanitizer
#              (ORVEL_TSAN_ALL=1 builds and runs every test instead)
#   windows    the real programs, checked for subsystem, imports, link inputs,
#              manifest and version resource, signed with a certificate made
#              on the spot and verified, and the Windows test programs under
#              Wine
#   fuzz       under libFuzzer (clang): the configuration parser, 60 seconds;
#              Pellam's command line, 20 seconds; the ring-log reader,
#              30 seconds; the installation-directory checks (DACL reader,
#              manifest keys), 20 seconds each; side by side, one core each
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
read_cpu_ticks() {  # sets cpu_ticks without a subshell, whose counts would start at zero
  local fields
  read -r -a fields <"/proc/$BASHPID/stat"
  cpu_ticks=$((fields[15] + fields[16]))
}
step_name=""
step() {
  local now=$SECONDS before=$cpu_ticks
  read_cpu_ticks
  if [ -n "$step_name" ]; then
    echo "== done: $step_name, $((now - step_started))s, cpu $(((cpu_ticks - before + clock_ticks / 2) / clock_ticks))s"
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

for preset in host host-asan host-tsan windows; do
  step "$preset: configure"
  if [ "$preset" = windows ]; then
    cmake --preset "$preset" >/dev/null
  else
    cmake --preset "$preset" "${lean_debug_info[@]}" >/dev/null
  fi
  if [ "$preset" = host-tsan ] && [ "${ORVEL_TSAN_ALL:-0}" != 1 ]; then
    # ThreadSanitizer finds data races, which only the threaded tests can
    # show; building everything a fourth time would double the run.
    step "$preset: build the concurrency tests"
    cmake --build --preset "$preset" --target orvel_concurrency_tests -j "$jobs"
    step "$preset: tests labelled concurrency"
    ctest --preset "$preset" -L concurrency
    continue
  fi
  if [ "$preset" = host ] && [ "${ORVEL_HOST_ALL:-0}" != 1 ]; then
    # Every test runs in host-asan, which builds everything; unsanitised,
    # only tunnel-sim is needed: the Wine runs compare with it.
    step "$preset: build tunnel-sim"
    cmake --build --preset "$preset" --target tunnel-sim -j "$jobs"
    continue
  fi
  step "$preset: build"
  cmake --build --preset "$preset" -j "$jobs"
  step "$preset: tests"
  ctest --preset "$preset"
  if [ "$preset" = windows ]; then
    step "windows: shipped programs"
    bash scripts/check-windows-programs.sh build/windows
    step "windows: the programs signed, and verified as ours (and a changed byte as not)"
    bash scripts/check-signing.sh build/windows
  fi
done
step "fuzz: every fuzzer for its set time, side by side"
bash fuzz/run-all.sh

step ""
echo "== [$((SECONDS - started))s] all passed"
