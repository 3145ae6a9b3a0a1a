#!/usr/bin/env bash
# The main job on Linux: installs what is missing, builds only tunnel-sim,
# and runs the tunnel service on the simulated Windows for the example
# configuration. Extra arguments go to tunnel-sim (default: --allow-scripts
# --stop; try --for 10, --no-ipv6, --no-interfaces, --at-boot, --fail CALL).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
if [ ! -f build/host/build.ninja ]; then
  cmake --preset host >/dev/null
fi
cmake --build --preset host --target tunnel-sim
if [ $# -eq 0 ]; then
  set -- --allow-scripts --stop
fi
exec build/host/bin/tunnel-sim "$@" examples/demo.conf
