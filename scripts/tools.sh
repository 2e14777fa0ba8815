#!/usr/bin/env bash
# Installs the npm packages the tests and benchmarks use into build/tools, which git ignores:
# the glTF validator, and the "bunny" mesh.
# Idempotent and silent when they are already there; does nothing without npm.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tools="$root/build/tools"

command -v npm >/dev/null 2>&1 || exit 0
wanted=(gltf-validator@2.0.0-dev.3.10 bunny@1.0.1)
have=1
for w in "${wanted[@]}"; do [ -f "$tools/node_modules/${w%@*}/package.json" ] || have=0; done
[ $have -eq 1 ] && exit 0
mkdir -p "$tools"
# One install of all of them: npm removes what a later install does not name.
if ! npm install --prefix "$tools" --no-audit --no-fund --loglevel=error "${wanted[@]}" >/dev/null; then
  echo "tools.sh: could not install ${wanted[*]} into $tools" >&2
  exit 1
fi
