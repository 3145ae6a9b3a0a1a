#!/bin/sh
# Builds Pellam's command-line fuzzer with clang in build/fuzz and runs it.
# Usage: fuzz/pellam/run.sh [SECONDS]   (default 20)
set -eu
seconds=${1:-20}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORVEL_FUZZ=ON >/dev/null
cmake --build "$build" --target pellam_fuzzer -j2
# Findings go to a scratch corpus; the seeds in the source tree stay as they are.
work="$build/pellam_corpus"
mkdir -p "$work"
exec "$build/fuzz/pellam/pellam_fuzzer" -max_total_time="$seconds" -max_len=256 \
  -artifact_prefix="$build/pellam-" "$work" "$root/fuzz/pellam/corpus"
