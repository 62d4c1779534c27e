#!/usr/bin/env bash
# Installs what is missing, builds Sowbrook, installs the data file when none is there
# (tools/install-datafile.sh), and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSOWBROOK_TESTS=OFF
cmake --build build/release

tools/install-datafile.sh build/release/tools/make_datafile

exec build/release/app/sowbrook "$@"
