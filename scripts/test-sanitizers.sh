#!/usr/bin/env bash
# Builds the plug-in, varnel and the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ (or $VN_ASAN_BUILD_DIR), without
# the benchmarks, and runs the test suite there. Any report fails the run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

bash "$VN_SOURCE_DIR/scripts/install-deps.sh" --no-windows

vn_say "configuring $VN_ASAN_BUILD_DIR (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake -S "$VN_SOURCE_DIR" -B "$VN_ASAN_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVN_SANITIZE=ON -DVN_BUILD_BENCH=OFF >/dev/null
vn_say "building with $VN_JOBS jobs"
cmake --build "$VN_ASAN_BUILD_DIR" -j "$VN_JOBS"

vn_say "running the tests under the sanitizers"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$VN_ASAN_BUILD_DIR" --output-on-failure -j "$VN_JOBS"
