#!/usr/bin/env bash
# Builds the engine core's tests with ThreadSanitizer in build/tsan and runs the tests that run
# several threads at once (test names matching TSAN_FILTER, a ctest regular expression; by
# default every test whose suite name ends in "Threads"). A data race or a lock-order inversion
# fails the run. test.sh calls it after the main suite.
set -euo pipefail
cd "$(dirname "$0")/.."
filter="${TSAN_FILTER:-Threads\\.}"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSOWBROOK_BENCH=OFF \
  -DSOWBROOK_WERROR=ON -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build/tsan --target core_tests disk_tests
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:detect_deadlocks=1"
ctest --test-dir build/tsan -R "$filter" --output-on-failure -j "$(nproc)" --timeout 300
