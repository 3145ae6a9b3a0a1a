#!/bin/sh
# Builds the ring-log reader fuzzer with clang in build/fuzz and runs it.
# Usage: fuzz/ringlog/run.sh [SECONDS]   (default 60)
# One record plus the zone offset (528 bytes) is the longest input that
# means anything.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exec sh "$here/../run.sh" ringlog "${1:-60}" 528
