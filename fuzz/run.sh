#!/bin/sh
# Builds one fuzz target with clang in build/fuzz and runs it.
# Usage: fuzz/run.sh NAME SECONDS MAX_LEN [SEED_DIR]
# NAME is the folder under fuzz/ and the target NAME_fuzzer. With
# ORVEL_FUZZ_BUILT=1 the build is skipped (fuzz/run-all.sh builds every
# target once before it runs several at a time).
set -eu
name=$1
seconds=$2
max_len=$3
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
if [ "${ORVEL_FUZZ_BUILT:-0}" != 1 ]; then
  sh "$root/fuzz/configure.sh"
  cmake --build "$build" --target "${name}_fuzzer" -j2
fi
# Findings go to a scratch corpus; the seeds in the source tree stay as they are.
work="$build/${name}_corpus"
mkdir -p "$work"
shift 3
exec "$build/bin/${name}_fuzzer" -max_total_time="$seconds" -max_len="$max_len" \
  -artifact_prefix="$build/$name-" "$work" "$@"
