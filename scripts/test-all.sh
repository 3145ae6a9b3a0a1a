#!/usr/bin/env bash
# Builds everything and runs every test, on a fresh Debian machine too:
#   host       all portable code and the simulated Windows, every test
#   host-asan  the same with AddressSanitizer and UndefinedBehaviorSanitizer
#   host-tsan  the test programs marked CONCURRENCY, with ThreadSanitizer
#              (ORVEL_TSAN_ALL=1 builds and runs every test instead)
#   windows    the real programs, checked for subsystem and imports, and the
#              Windows test programs under Wine
#   fuzz       under libFuzzer (clang): the configuration parser, 60 seconds;
#              Pellam's command line, 20 seconds; the ring-log reader,
#              30 seconds; the installation-directory checks (DACL reader,
#              manifest keys), 20 seconds each
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ORVEL_JOBS:-$(nproc)}

started=$SECONDS
step() { echo "== [$((SECONDS - started))s] $*"; }

step "dependencies"
bash scripts/deps.sh

step "format"
bash scripts/check-format.sh

for preset in host host-asan host-tsan windows; do
  step "$preset: configure"
  cmake --preset "$preset" >/dev/null
  if [ "$preset" = host-tsan ] && [ "${ORVEL_TSAN_ALL:-0}" != 1 ]; then
    # ThreadSanitizer finds data races, which only the threaded tests can
    # show; building everything a fourth time would double the run.
    step "$preset: build the concurrency tests"
    cmake --build --preset "$preset" --target orvel_concurrency_tests -j "$jobs"
    step "$preset: tests labelled concurrency"
    ctest --preset "$preset" -L concurrency
    continue
  fi
  step "$preset: build"
  cmake --build --preset "$preset" -j "$jobs"
  step "$preset: tests"
  ctest --preset "$preset"
  if [ "$preset" = windows ]; then
    step "windows: shipped programs"
    bash scripts/check-windows-programs.sh build/windows
  fi
done
step "fuzz: configuration parser, 60 seconds"
bash fuzz/conf/run.sh 60
step "fuzz: Pellam command line, 20 seconds"
bash fuzz/pellam/run.sh 20
step "fuzz: ring-log reader, 30 seconds"
bash fuzz/ringlog/run.sh 30
step "fuzz: DACL reader and manifest keys, 20 seconds each"
bash fuzz/dll_security/run.sh 20

step "all passed"
