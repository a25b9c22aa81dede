#!/usr/bin/env bash
# Sets up a fresh machine, builds the server, the module and the tests, and runs the whole test suite
# through CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# Only what the tests need: the benchmarks build from scripts/bench.sh.
"$root/scripts/build.sh" build -DVELMORA_BENCH=OFF "$@"
cd "$root/build" && ctest --output-on-failure -j "$(nproc)"
