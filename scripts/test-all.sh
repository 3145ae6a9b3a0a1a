#!/usr/bin/env bash
# Builds everything and runs every test: the host build (plain, with
# AddressSanitizer and UndefinedBehaviorSanitizer, with ThreadSanitizer) and
# the Windows build under Wine. Works on a fresh Debian machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

echo "== format"
bash scripts/check-format.sh

for preset in host host-asan host-tsan windows; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset: tests"
  ctest --preset "$preset"
done
