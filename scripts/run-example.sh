#!/usr/bin/env bash
# Installs what is missing, builds, and opens the module through Mesa's GBM loader.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DQM_BUILD_TESTS=OFF
build="${QM_BUILD_DIR:-$root/build}"
MESA_LOADER_DRIVER_OVERRIDE=qm LIBGL_DRIVERS_PATH="$build/dri" "$build/examples/qminfo" "$@"
