#!/bin/sh
# Builds the key-planting fuzzer with clang in build/fuzz and runs it.
# Usage: fuzz/conf_secrets/run.sh [SECONDS]   (default 20)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exec sh "$here/../run.sh" conf_secrets "${1:-20}" 1024 "$here/corpus"
