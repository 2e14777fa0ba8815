#!/usr/bin/env bash
# Installs the npm tools the tests use (the glTF validator) into build/tools, which git ignores.
# Idempotent and silent when they are already there; does nothing without npm.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tools="$root/build/tools"

command -v npm >/dev/null 2>&1 || exit 0
[ -f "$tools/node_modules/gltf-validator/package.json" ] && exit 0
mkdir -p "$tools"
if ! npm install --prefix "$tools" --no-audit --no-fund --no-save --loglevel=error gltf-validator@2.0.0-dev.3.10 >/dev/null; then
  echo "tools.sh: could not install gltf-validator into $tools" >&2
  exit 1
fi
