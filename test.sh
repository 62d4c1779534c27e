#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer (a warning
# in our code fails the build) and runs every test, the layering check (tools/check-layers.py)
# among them.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
# Line tables only (-g1): the sanitizers' reports keep their files and lines, and the objects and
# executables stay a fraction of their size with full debugging information.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DSOWBROOK_SANITIZE=ON -DSOWBROOK_WERROR=ON -DSOWBROOK_BENCH=OFF -DSOWBROOK_UNITY=ON \
  -DSOWBROOK_OPTIMIZE_LIBRARIES=ON -DSOWBROOK_OPTIMIZE_TESTS=ON
cmake --build build/asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
# One CTest slot more than there are cores: some tests wait more than they compute (the
# end-to-end script's X server and program starts, the disk tests' fsync and child processes),
# and the slot keeps the cores busy meanwhile. One only: a sanitized test takes up to 700 MB.
ctest --test-dir build/asan --output-on-failure -j "$(($(nproc) + 1))" --timeout 900
tools/tsan.sh
