#!/bin/sh
# Builds the installation-directory fuzzers with clang in build/fuzz and runs
# each for the given time.
# Usage: fuzz/dll_security/run.sh [SECONDS [NAME...]]   (default 20 seconds
# per fuzzer; both fuzzers, sddl and manifest_key, unless NAMEs are given)
set -eu
seconds=${1:-20}
[ $# -gt 0 ] && shift
names=${*:-sddl manifest_key}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/fuzz"
if [ "${ORVEL_FUZZ_BUILT:-0}" != 1 ]; then
  sh "$root/fuzz/configure.sh"
  cmake --build "$build" --target sddl_fuzzer manifest_key_fuzzer -j2
fi
for name in $names; do
  # Findings go to a scratch corpus; the seeds in the source tree stay as they are.
  work="$build/${name}_corpus"
  mkdir -p "$work"
  "$build/bin/${name}_fuzzer" -max_total_time="$seconds" -max_len=1024 \
    -artifact_prefix="$build/${name}_" "$work" "$root/fuzz/dll_security/corpus/$name"
done
