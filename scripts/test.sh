#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs the whole test suite through CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build "$@"
cd "$root/build" && ctest --output-on-failure -j "$(nproc)"
