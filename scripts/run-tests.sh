#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest: plainly in
# build/, then the whole suite again under AddressSanitizer + UndefinedBehavior-
# Sanitizer in build-asan/, then the threaded tests under ThreadSanitizer in
# build-tsan/. QM_TEST_RUNS picks a subset ("plain asan tsan" by default).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
runs="${QM_TEST_RUNS:-plain asan tsan}"
jobs="$(nproc)"
san="$root/tests/sanitizer"

# Tests that run more than one thread at once; the ThreadSanitizer run takes these.
threaded='Thread|Concurrent|MutexIds'

# Runs CTest in build dir $1 with per-test timeout $2 (further arguments go to
# CTest). Tests that fail are run again one at a time: a test that passes
# alone is reported by name, one that fails again ends the run with its
# assertion lines printed last, where a log's tail shows them.
run_ctest() {
  local dir="$1" timeout="$2"
  shift 2
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout "$timeout" "$@" && return 0
  local failed
  failed="$(cat "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true)"
  echo "== the failed tests again, one at a time =="
  if ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout "$timeout"; then
    echo "== these failed beside other tests and passed alone: =="
    echo "$failed"
    return 0
  fi
  echo "== what the failed tests reported =="
  grep -h -B1 -A4 -E 'Failure$|\): error: |ERROR: [A-Za-z]+Sanitizer|SUMMARY: [A-Za-z]+Sanitizer|runtime error:|WARNING: ThreadSanitizer' "$dir/Testing/Temporary/LastTest.log" | cut -c1-300 | tail -60 || true
  return 1
}

for run in $runs; do
  case "$run" in
    plain)
      # The benchmarks are built (when Google Benchmark is installed) but not run.
      build="${QM_BUILD_DIR:-$root/build}"
      "$root/scripts/build.sh" -DQM_BUILD_TESTS=ON -DQM_BUILD_BENCH=ON -DQM_SANITIZE=
      run_ctest "$build" 300
      ;;
    asan)
      build="$root/build-asan"
      QM_BUILD_DIR="$build" "$root/scripts/build.sh" -DQM_BUILD_TESTS=ON -DQM_BUILD_BENCH=OFF \
        -DQM_SANITIZE=address
      ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:allocator_may_return_null=1:detect_stack_use_after_return=1:strict_string_checks=1" \
      LSAN_OPTIONS="suppressions=$san/lsan.supp:print_suppressions=0" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        run_ctest "$build" 600
      ;;
    tsan)
      build="$root/build-tsan"
      # Only the programs that hold threaded tests are built.
      cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQM_BUILD_TESTS=ON -DQM_BUILD_BENCH=OFF -DQM_SANITIZE=thread
      cmake --build "$build" --parallel "$jobs" --target test_driver test_api test_gl test_gl_pixel test_platform test_hwlayer test_device
      TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$san/tsan.supp" \
        run_ctest "$build" 600 -R "$threaded"
      ;;
    *)
      echo "unknown test run '$run' (plain, asan, tsan)" >&2
      exit 2
      ;;
  esac
done
