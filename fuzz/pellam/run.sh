#!/bin/sh
# Builds Pellam's command-line fuzzer with clang in build/fuzz and runs it.
# Usage: fuzz/pellam/run.sh [SECONDS]   (default 20)
exec "$(dirname "$0")/../run.sh" pellam "${1:-20}" 256
