#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, tests/fuzz) and runs one of them for a while.
#
#   tools/fuzz.sh TARGET [SECONDS] [build folder]
#
#   TARGET    a fuzz target of tests/fuzz (fuzz_disk_database, fuzz_ppm_decode, ...); "list"
#             prints them
#   SECONDS   how long the target runs (default 60)
#   folder    the fuzz build (default build/fuzz, configured here with clang when it is missing)
#
# The target starts from its seed corpus (tests/fuzz/corpus/TARGET, read only) and keeps what it
# finds in build/<folder>/fuzz-work/TARGET; a crash, a leak or a timeout is written there as
# crash-*, leak-* or timeout-* and ends the run with a non-zero status. To keep a finding as a
# seed (it then runs as an ordinary test in the normal build), copy it into the seed corpus.
# Settings (environment): SOWBROOK_FUZZ_JOBS (parallel build jobs, default 4),
# SOWBROOK_FUZZ_TIMEOUT (seconds one input may take, default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:?usage: tools/fuzz.sh TARGET [SECONDS] [build folder]}"
seconds="${2:-60}"
build="${3:-build/fuzz}"
if [[ "$target" == "list" ]]; then
  for f in tests/fuzz/*.cmake; do basename "$f" .cmake; done
  exit 0
fi
if [[ ! -f "tests/fuzz/$target.cpp" ]]; then
  echo "no fuzz target $target (tools/fuzz.sh list)" >&2
  exit 2
fi
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DSOWBROOK_FUZZ=ON >/dev/null
fi
cmake --build "$build" --target "$target" -- -j "${SOWBROOK_FUZZ_JOBS:-4}"
work="$build/fuzz-work/$target"
mkdir -p "$work"
exec "$build/tests/fuzz/$target" -max_total_time="$seconds" \
  -timeout="${SOWBROOK_FUZZ_TIMEOUT:-10}" -artifact_prefix="$work/" "$work" \
  "tests/fuzz/corpus/$target"
