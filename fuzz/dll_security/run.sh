#!/bin/sh
# Builds the installation-directory fuzzers with clang in build/fuzz and runs
# each for the given time.
# Usage: fuzz/dll_security/run.sh [SECONDS]   (default 20, per fuzzer)
set -eu
seconds=${1:-20}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORVEL_FUZZ=ON >/dev/null
cmake --build "$build" --target sddl_fuzzer manifest_key_fuzzer -j2
for name in sddl manifest_key; do
  # Findings go to a scratch corpus; the seeds in the source tree stay as they are.
  work="$build/${name}_corpus"
  mkdir -p "$work"
  "$build/fuzz/dll_security/${name}_fuzzer" -max_total_time="$seconds" -max_len=1024 \
    -artifact_prefix="$build/${name}_" "$work" "$root/fuzz/dll_security/corpus/$name"
done
