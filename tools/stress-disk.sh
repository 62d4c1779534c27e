#!/usr/bin/env bash
# The disk storage under load, at a size too large for the test suite: several processes writing
# shared indexed tables with BLOBs on one file (plain and encrypted), checked against their logs
# and the consistency checker, then a process killed at random points 200 times, and eight
# writers of one table with and without transactions. Prints the row writes and commits per
# second, each writer's longest wait of a unit and what each kill left behind.
#
#   tools/stress-disk.sh [build folder]     (default build/stress, a release build made here)
#
# Settings (environment): SOWBROOK_STRESS_WORKERS (processes, default 6), SOWBROOK_STRESS_WRITES
# (row writes per process, default 600), SOWBROOK_CRASH_KILLS (default 200), SOWBROOK_TEST_SEED
# (repeats a run; every run prints its seed).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/stress}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSOWBROOK_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target disk_tests
export SOWBROOK_STRESS_WORKERS="${SOWBROOK_STRESS_WORKERS:-6}"
export SOWBROOK_STRESS_WRITES="${SOWBROOK_STRESS_WRITES:-600}"
export SOWBROOK_CRASH_KILLS="${SOWBROOK_CRASH_KILLS:-200}"
"$build/tests/engine/disk/disk_tests" --gtest_filter='Files/DiskStress.*:DiskCrash.*:DiskLockWaits.*'
