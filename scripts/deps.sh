#!/usr/bin/env bash
# Installs the Debian 12 packages ragslice builds against, when any is missing.
# Idempotent and silent when everything is already there.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libbullet-dev voro++-dev
  libtinygltf-dev nlohmann-json3-dev libstb-dev
  libsqlite3-dev libcli11-dev libfmt-dev
  libglu1-mesa-dev
  libsdl2-dev libgles-dev libegl-dev fonts-dejavu-core
  # checks of the test command: formatting, the layer check, the fuzz targets
  clang-format python3 clang libclang-rt-14-dev
)
# The glTF validator of the tests runs on node; a node that came with its own npm is kept.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "deps.sh: missing packages: ${missing[*]}" >&2
  echo "deps.sh: run this script as root (or install sudo) to install them" >&2
  exit 1
fi

echo "deps.sh: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq >/dev/null
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
