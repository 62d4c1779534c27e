#!/usr/bin/env bash
# Installs what is missing, builds Sowbrook, installs the data file when none is there
# (tools/install-datafile.sh), and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSOWBROOK_TESTS=OFF
cmake --build build/release

tools/install-datafile.sh build/release/tools/make_datafile

# Fresh heap memory hinted for huge pages (where the system grants them): the first results of a
# process then fault in far fewer pages. The engine's own large blocks get the hint without it.
export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1"
exec build/release/app/sowbrook "$@"
