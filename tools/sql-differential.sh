#!/usr/bin/env bash
# Runs the SQL differential tests (engine against SQLite, tests/engine/sql/test_sql_differential.cpp)
# for as long as asked, with fresh seeds: each seed makes a set of random tables and eight queries
# over them. Prints the queries per second and every failure, reduced, with its seed; a seed seen
# failing runs again alone with SOWBROOK_DIFF_SEEDS=N:N.
#   tools/sql-differential.sh [SECONDS] [FIRST_SEED] [BUILD_DIR]
# Defaults: 60 seconds, a seed from the clock, build/asan (built here when the executable is
# missing or stale).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
first="${2:-$(( $(date +%s) % 1000000000 + 1000 ))}"
build="${3:-build/asan}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DSOWBROOK_SANITIZE=ON -DSOWBROOK_WERROR=ON -DSOWBROOK_BENCH=OFF -DSOWBROOK_UNITY=ON >/dev/null
fi
ninja -C "$build" sql_tests >/dev/null
echo "seeds from $first for $seconds seconds"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 QT_QPA_PLATFORM=offscreen \
SOWBROOK_DIFF_SEEDS="$first:$first" SOWBROOK_DIFF_SECONDS="$seconds" \
  "$build/tests/engine/sql/sql_tests" --gtest_filter='SQLDifferential.RandomTablesAndQueries' \
  --gtest_brief=1
