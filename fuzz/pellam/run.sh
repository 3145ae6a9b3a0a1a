#!/bin/sh
# Builds Pellam's command-line fuzzer with clang in build/fuzz and runs it.
# Usage: fuzz/pellam/run.sh [SECONDS]   (default 20)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exec sh "$here/../run.sh" pellam "${1:-20}" 256 "$here/corpus"
