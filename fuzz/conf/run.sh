#!/bin/sh
# Builds the configuration fuzzer with clang in build/fuzz and runs it.
# Usage: fuzz/conf/run.sh [SECONDS]   (default 60)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exec sh "$here/../run.sh" conf "${1:-60}" 4096 "$here/corpus"
