#!/bin/sh
# Builds the configuration fuzzer with clang in build/fuzz and runs it.
# Usage: fuzz/conf/run.sh [SECONDS]   (default 60)
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORVEL_FUZZ=ON >/dev/null
cmake --build "$build" --target conf_fuzzer -j2
# Findings go to a scratch corpus; the seeds in the source tree stay as they are.
work="$build/conf_corpus"
mkdir -p "$work"
exec "$build/fuzz/conf/conf_fuzzer" -max_total_time="$seconds" -max_len=4096 \
  -artifact_prefix="$build/" "$work" "$root/fuzz/conf/corpus"
