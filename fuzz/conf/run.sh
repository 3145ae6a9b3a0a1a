#!/bin/sh
# Builds the configuration fuzzer with clang in build/fuzz and runs it.
# Usage: fuzz/conf/run.sh [SECONDS]   (default 60)
exec "$(dirname "$0")/../run.sh" conf "${1:-60}" 4096
