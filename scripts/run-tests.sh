#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
# The benchmarks are built (when Google Benchmark is installed) but not run.
"$root/scripts/build.sh" -DQM_BUILD_TESTS=ON -DQM_BUILD_BENCH=ON
build="${QM_BUILD_DIR:-$root/build}"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
