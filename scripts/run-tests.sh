#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#
#   asan   build-asan/: the module, the stand-ins and every test program with
#          AddressSanitizer + UndefinedBehaviorSanitizer (LeakSanitizer on);
#          each test program runs whole, as one process, then the checks of
#          the build itself (exports, layering) run under CTest.
#   plain  build/: the module as users build it (-O2), the example and the
#          benchmarks (built, not run); the example opens the module through
#          Mesa's loader, and the tests that go through the loader run again
#          (the sanitizer-built programs) against this plain module.
#   tsan   build-tsan/: the programs that hold threaded tests, with
#          ThreadSanitizer; the threaded tests run under CTest.
#
# QM_TEST_RUNS picks a subset ("asan plain tsan" by default; the plain run's
# loader tests need the asan run's programs). Each step prints its time, and
# the list of the steps run is written to $QM_TEST_STEPS_FILE when it is set.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
runs="${QM_TEST_RUNS:-asan plain tsan}"
jobs="$(nproc)"
san="$root/tests/sanitizer"
steps_file="${QM_TEST_STEPS_FILE:-}"
[ -z "$steps_file" ] || : > "$steps_file"

# Tests that run more than one thread at once; the ThreadSanitizer run takes these.
threaded='Thread|Concurrent|MutexIds'

asan_env=(
  ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:allocator_may_return_null=1:detect_stack_use_after_return=1:strict_string_checks=1"
  LSAN_OPTIONS="suppressions=$san/lsan.supp:print_suppressions=0"
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
)

step_start=0
begin_step() {
  step_name="$1"
  step_start=$SECONDS
  echo "== $step_name =="
}
end_step() {
  local took=$((SECONDS - step_start))
  printf '== %s: %d min %02d s ==\n' "$step_name" $((took / 60)) $((took % 60))
  timings+=("$(printf '%-28s %4d s' "$step_name" "$took")")
  [ -z "$steps_file" ] || echo "$step_name" >> "$steps_file"
}
timings=()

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

# Runs every test program of build dir $1 whole, one process each, $jobs at a
# time, with the filter CTest applies to it; with $2 "loader", only the
# program's loader tests (the manifest's fourth field), and programs without
# them not at all. The further arguments are the environment. A program that
# fails has its failures and sanitizer reports printed; the step fails.
run_programs() {
  local dir="$1" mode="$2" logs="$1/program-logs-$2"
  shift 2
  rm -rf "$logs"
  mkdir -p "$logs"
  local list="$logs/list" name filter timeout loader f
  : > "$list"
  while IFS='|' read -r name filter timeout loader _; do
    [ -n "$name" ] || continue
    if [ "$mode" = loader ]; then
      [ -n "$loader" ] || continue
      f="$loader"
    else
      f='*'
    fi
    [ -n "$filter" ] && f="$f$filter"
    printf '%s %s %s\n' "$timeout" "$name" "$f" >> "$list"
  done < "$dir/test_programs.txt"
  # The programs with the longest per-test timeouts (the random sequences)
  # run longest: they start first.
  sort -rn -o "$list" "$list"
  # A whole program has 40 minutes, as a guard against a hang.
  env "$@" QMR_DIR="$dir" QMR_LOGS="$logs" xargs -P "$jobs" -L 1 -a "$list" bash -c '
    prog="$2"; filter="$3"; start=$SECONDS
    if timeout 2400 "$QMR_DIR/tests/$prog" --gtest_filter="$filter" > "$QMR_LOGS/$prog.log" 2>&1; then
      echo "passed: $prog ($((SECONDS - start)) s, $(grep -oE "[0-9]+ tests? from [0-9]+ test suites? ran" "$QMR_LOGS/$prog.log" | tail -n 1))"
    else
      echo "FAILED: $prog ($((SECONDS - start)) s)"
      touch "$QMR_LOGS/$prog.failed"
    fi' _ || true
  local failed=0 log
  for log in "$logs"/*.failed; do
    [ -e "$log" ] || continue
    failed=1
    name="$(basename "$log" .failed)"
    echo "== $name failed, run whole: =="
    grep -h -B1 -A6 -E 'Failure$|\): error: |ERROR: [A-Za-z]+Sanitizer|SUMMARY: [A-Za-z]+Sanitizer|runtime error:|^\[  FAILED  \]' "$logs/$name.log" | cut -c1-300 | tail -80 || true
    tail -5 "$logs/$name.log"
  done
  return $failed
}

for run in $runs; do
  case "$run" in
    asan)
      build="$root/build-asan"
      begin_step "asan build"
      QM_BUILD_DIR="$build" "$root/scripts/build.sh" -DQM_BUILD_TESTS=ON -DQM_BUILD_BENCH=OFF \
        -DQM_SANITIZE=address -DQM_DISCOVER_TESTS=OFF
      end_step
      begin_step "asan test programs"
      run_programs "$build" all "${asan_env[@]}"
      end_step
      begin_step "asan build checks"
      run_ctest "$build" 600 -R "^(module_exports|layering|layering_selftest|unity_seams|unity_batch_selftest)$"
      end_step
      ;;
    plain)
      build="${QM_BUILD_DIR:-$root/build}"
      begin_step "plain build"
      cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQM_BUILD_TESTS=ON -DQM_BUILD_BENCH=ON -DQM_SANITIZE=
      cmake --build "$build" --parallel "$jobs" --target qm_dri qminfo qm_benchmarks
      end_step
      begin_step "plain example"
      MESA_LOADER_DRIVER_OVERRIDE=qm LIBGL_DRIVERS_PATH="$build/dri" GBM_DRIVERS_PATH="$build/dri" \
        "$build/examples/qminfo"
      end_step
      begin_step "plain loader tests"
      if [ ! -f "$root/build-asan/test_programs.txt" ]; then
        echo "the plain module's loader tests run the asan build's programs: run asan first" >&2
        exit 2
      fi
      run_programs "$root/build-asan" loader "${asan_env[@]}" QM_TEST_DRIVER_DIR="$build/dri"
      end_step
      ;;
    tsan)
      build="$root/build-tsan"
      begin_step "tsan build"
      # Only the programs that hold threaded tests are built.
      cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQM_BUILD_TESTS=ON -DQM_BUILD_BENCH=OFF -DQM_SANITIZE=thread
      mapfile -t targets < <(awk -F'|' '$5 == "yes" { print $1 }' "$build/test_programs.txt")
      cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"
      end_step
      begin_step "tsan threaded tests"
      TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$san/tsan.supp" \
        run_ctest "$build" 600 -R "$threaded"
      end_step
      ;;
    *)
      echo "unknown test run '$run' (asan, plain, tsan)" >&2
      exit 2
      ;;
  esac
done

echo "== times =="
printf '%s\n' "${timings[@]}"
