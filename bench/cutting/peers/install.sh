#!/usr/bin/env bash
# Installs the peers of the cut comparison (compare.sh): VTK (python3-vtk9), CGAL, Blender, GNU time. They are
# benchmark references only; nothing of ragslice builds or links against them.
set -euo pipefail

packages=(python3-vtk9 libcgal-dev libgmp-dev libmpfr-dev blender time g++)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "install.sh: run as root to install ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "install.sh: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq >/dev/null
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
