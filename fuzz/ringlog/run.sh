#!/bin/sh
# Builds the ring-log reader fuzzer with clang in build/fuzz and runs it.
# Usage: fuzz/ringlog/run.sh [SECONDS]   (default 60)
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORVEL_FUZZ=ON >/dev/null
cmake --build "$build" --target ringlog_fuzzer -j2
work="$build/ringlog_corpus"
mkdir -p "$work"
# One record plus the zone offset is the largest input that means anything.
exec "$build/fuzz/ringlog/ringlog_fuzzer" -max_total_time="$seconds" -max_len=528 \
  -artifact_prefix="$build/ringlog-" "$work"
