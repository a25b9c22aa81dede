#!/usr/bin/env bash
# Builds in release mode and runs every benchmark; each prints its "ratio <name> <value>" lines.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build-bench -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF
for b in "$root"/build-bench/bench/*/*_bench; do
  [ -x "$b" ] && "$b" "$@"
done
