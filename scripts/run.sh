#!/usr/bin/env bash
# Installs what is missing, builds the Release executable and runs it.
# Extra arguments go to ragslice.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/common.sh"

"$root/scripts/deps.sh"
build_tree "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DRAGSLICE_TESTS=OFF -DRAGSLICE_BENCH=OFF
cmake --build "$root/build/release" --target ragslice -j "$(jobs)" >/dev/null
exec "$root/build/release/app/ragslice" "$@"
