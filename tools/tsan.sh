#!/usr/bin/env bash
# Builds the test executables that hold the suites running several threads at once (the target
# thread_tests, see sowbrook_test in cmake/SowbrookLibrary.cmake) with ThreadSanitizer in
# build/tsan and runs those tests (test names matching TSAN_FILTER, a ctest regular expression; by
# default every test whose suite name ends in "Threads"). A data race or a lock-order inversion
# fails the run. Each test runs TSAN_REPEAT times (default 20) over in one process (GoogleTest's
# repeat: every run sets its fixture up afresh; a process start per run would cost the stage
# about a minute on two cores), so that a race that shows in one run of ten fails the stage every
# time. test.sh calls it after the main
# suite. The executables are linked at a fixed address, as the test command's are: each of the
# several hundred test processes then starts without relocating the sanitizer's data.
set -euo pipefail
cd "$(dirname "$0")/.."
filter="${TSAN_FILTER:-Threads\\.}"
repeat="${TSAN_REPEAT:-20}"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DSOWBROOK_BENCH=OFF -DSOWBROOK_TEST_PER_CASE=ON -DSOWBROOK_TEST_REPEAT="$repeat" -DSOWBROOK_UNITY=ON \
  -DSOWBROOK_OPTIMIZE_LIBRARIES=ON -DSOWBROOK_OPTIMIZE_TESTS=ON \
  -DSOWBROOK_WERROR=ON -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread -no-pie" >/dev/null
cmake --build build/tsan --target thread_tests
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:detect_deadlocks=1"
ctest --test-dir build/tsan -R "$filter" --output-on-failure \
  -j "$(($(nproc) + 1))" --timeout 1200
