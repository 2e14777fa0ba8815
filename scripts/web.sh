#!/usr/bin/env bash
# The browser build: the game as a WebAssembly + WebGL2 page in build/web/.
#   scripts/web.sh [build]      install what is missing, build the page
#   scripts/web.sh serve [PORT] build, then serve the page on http://127.0.0.1:PORT/ (default 8080)
#   scripts/web.sh test         build, then run the browser tests in headless Chromium
# The libraries the page links are built once from Debian's source packages into a cache outside the
# checkout (RAGSLICE_WEB_CACHE, default ${XDG_CACHE_HOME:-~/.cache}/ragslice-web), again only when their
# versions, the toolchain or scripts/web-deps.sh change. RAGSLICE_JOBS caps the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/common.sh"

usage() {
  sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
}
mode=${1:-build}
case "$mode" in
  build | test) [ $# -le 1 ] || { usage >&2; exit 2; } ;;
  serve)
    [ $# -le 2 ] || { usage >&2; exit 2; }
    port=${2:-8080}
    if ! [[ "$port" =~ ^[0-9]+$ ]] || [ "$port" -gt 65535 ]; then
      echo "web.sh: PORT must be a number from 0 to 65535, got '$port'" >&2
      exit 2
    fi
    ;;
  -h | --help | help) usage; exit 0 ;;
  *) echo "web.sh: unknown command '$mode'" >&2; usage >&2; exit 2 ;;
esac

playwright=playwright-core@1.66.1
out="$root/build/web"
tree="$root/build/web-build"
cache=${RAGSLICE_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ragslice-web}
# Debian's emscripten finds its node modules (acorn) only here.
export NODE_PATH=/usr/share/nodejs
say() { echo "web.sh: $*" >&2; }

install_packages() {
  "$root/scripts/deps.sh"  # the headers the native build uses too (CLI11, json, stb, tinygltf)
  # emscripten and the browser; tcl makes SQLite's amalgamation, dpkg-dev unpacks source packages
  local wanted=(emscripten chromium tcl dpkg-dev) missing=() p
  command -v npm >/dev/null 2>&1 || wanted+=(nodejs npm)
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { say "missing packages: ${missing[*]}; run as root to install them"; exit 1; }
    as_root=(sudo)
  fi
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq >/dev/null
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The dependencies' prefix for this toolchain and these versions; built when missing.
deps_prefix() {
  local key
  key=$({ emcc --version | head -n 1; "$root/scripts/web-deps.sh" --versions; cat "$root/scripts/web-deps.sh"; } |
    sha256sum | cut -c1-12)
  local prefix="$cache/deps-$key"
  if [ ! -f "$prefix/.complete" ]; then
    mkdir -p "$cache"
    # One build at a time per cache; a second caller waits and then finds it done.
    exec 9>"$cache/lock"
    flock 9
    if [ ! -f "$prefix/.complete" ]; then
      say "building the libraries for wasm into $prefix (once; about 5 minutes)"
      local started=$SECONDS
      RAGSLICE_JOBS=$(jobs) "$root/scripts/web-deps.sh" "$prefix"
      say "libraries built in $((SECONDS - started)) s"
      # Builds for older versions are of no further use.
      find "$cache" -maxdepth 1 -name 'deps-*' ! -name "deps-$key" ! -name "deps-$key.work" -exec rm -rf {} +
    fi
    flock -u 9
  fi
  echo "$prefix"
}

# The blade scene's figure, where the native run finds it.
data_dir() {
  local d
  for d in "${RAGSLICE_DATA_DIR:-}" "$root/../shared/data" /work/shared/data; do
    [ -n "$d" ] && [ -f "$d/cesium-man-static.glb" ] && { (cd "$d" && pwd); return; }
  done
  echo ""
}

build_page() {
  install_packages
  local prefix
  prefix=$(deps_prefix)
  say "building the page into $out"
  # A tree configured against other libraries (an older cache) starts afresh.
  if [ "$(cat "$tree/.deps" 2>/dev/null)" != "$prefix" ]; then
    rm -rf "$tree"
    mkdir -p "$tree"
    echo "$prefix" >"$tree/.deps"
  fi
  # Only the wasm libraries: pkg-config must not find the system's.
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
    emcmake cmake -S "$root" -B "$tree" -Wno-dev -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DRAGSLICE_WEB_OUT="$out" -DRAGSLICE_WEB_DATA_DIR="$(data_dir)" >"$tree.configure.log" 2>&1 ||
    { tail -n 40 "$tree.configure.log" >&2; say "configuring the page failed (log: $tree.configure.log)"; exit 1; }
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" cmake --build "$tree" --target ragslice_web -j "$(jobs)"
  local f total=0 gz=0 size zsize
  for f in index.html index.js index.worker.js index.wasm index.data; do
    [ -f "$out/$f" ] || continue
    size=$(stat -c %s "$out/$f") zsize=$(gzip -9c "$out/$f" | wc -c)
    total=$((total + size)) gz=$((gz + zsize))
    printf 'web.sh: %-16s %9d bytes, %9d gzipped\n' "$f" "$size" "$zsize" >&2
  done
  printf 'web.sh: %-16s %9d bytes, %9d gzipped\n' "download" "$total" "$gz" >&2
}

playwright_dir() {
  local dir="$cache/node/${playwright/@/-}"
  if [ ! -f "$dir/node_modules/playwright-core/package.json" ]; then
    mkdir -p "$dir"
    # The driver only: the browser is Debian's chromium.
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --prefix "$dir" --no-audit --no-fund --loglevel=error \
      "$playwright" >/dev/null || { say "could not install $playwright"; exit 1; }
  fi
  echo "$dir/node_modules"
}

build_page
case "$mode" in
  serve) exec node "$root/web/server.js" "$out" "$port" ;;
  test)
    modules=$(playwright_dir)
    # The native runs the page is compared with: RAGSLICE_NATIVE, else a Release build.
    native=${RAGSLICE_NATIVE:-}
    if [ -z "$native" ]; then
      build_tree "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DRAGSLICE_TESTS=OFF -DRAGSLICE_BENCH=OFF
      cmake --build "$root/build/release" --target ragslice -j "$(jobs)" >/dev/null
      native="$root/build/release/app/ragslice"
    fi
    NODE_PATH="$modules" RAGSLICE_DATA_DIR="$(data_dir)" node "$root/web/test.js" --page "$out" --native "$native" \
      --shots "$root/build/web-shots"
    ;;
esac
