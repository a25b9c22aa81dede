#!/usr/bin/env bash
# Sets up a fresh machine, builds the server and the module, and starts the server's console
# on the database file "velmora.db" in the working folder (extra arguments go to the server).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" >&2
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target lumaris >&2
exec "$root/build/bin/lumaris" --db "$PWD/velmora.db" "$@"
