#!/usr/bin/env bash
# Builds the libraries the browser build links, for wasm32-emscripten, from the Debian source packages of
# the versions the native build uses; fetched through a private apt configuration with deb-src entries
# (the system's sources stay untouched). Usage: web-deps.sh PREFIX
#        web-deps.sh --versions   (the source packages and versions it builds, one a line)
# Prints progress on stderr; PREFIX/.complete marks a finished build; on failure the log of the failing step
# is kept under PREFIX.work/.
set -euo pipefail
versions() {
  # The same versions as the native -dev packages (scripts/deps.sh installs them).
  dpkg-query -W -f='${source:Package}=${source:Version}\n' libbullet-dev libfmt-dev libsdl2-dev libsqlite3-dev \
    voro++-dev libglu1-mesa-dev
}
if [ "${1:-}" = --versions ]; then versions; exit 0; fi
prefix=${1:?usage: web-deps.sh PREFIX}
jobs=${RAGSLICE_JOBS:-$(nproc)}
work="$prefix.work"
rm -rf "$work" "$prefix"
mkdir -p "$work"/{apt/lists/partial,apt/cache/archives/partial,apt/parts,src,build} "$prefix"/{lib,include}
out="$prefix"
say() { echo "web-deps: $*" >&2; }
step() { # step NAME LOG COMMAND...: runs quietly, shows the log's tail when it fails
  local name=$1 log=$2; shift 2
  if ! "$@" >"$log" 2>&1; then
    say "FAILED: $name (log: $log)"; tail -n 30 "$log" >&2; exit 1
  fi
}

sed 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources >"$work/apt/parts/src.sources"
cat >"$work/apt/apt.conf" <<CONF
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$work/apt/parts";
Dir::State::Lists "$work/apt/lists";
Dir::Cache "$work/apt/cache";
CONF
say "fetching the Debian sources"
step "apt-get update" "$work/apt/update.log" env APT_CONFIG="$work/apt/apt.conf" apt-get -q update
cd "$work/src"
for s in $(versions); do
  # A version that has left the mirror (a superseded security update) falls back to the current one.
  env APT_CONFIG="$work/apt/apt.conf" apt-get -q source --download-only "$s" >>"$work/apt/source.log" 2>&1 ||
    step "apt-get source ${s%%=*}" "$work/apt/source.log" env APT_CONFIG="$work/apt/apt.conf" \
      apt-get -q source --download-only "${s%%=*}"
done
for d in *.dsc; do step "unpack $d" "$work/apt/unpack.log" dpkg-source --no-check -x "$d"; done
src() { find "$work/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n 1; }

# A wasm module is all threads or none; without -fexceptions emscripten ignores catch blocks.
flags="-O2 -pthread -fexceptions"
cmake_dep() { # cmake_dep NAME SOURCE_DIR CMAKE_ARGS...
  local name=$1 dir=$2; shift 2
  local b="$work/build/$name"; mkdir -p "$b"
  say "building $name"
  step "$name configure" "$b/configure.log" emcmake cmake -S "$dir" -B "$b" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$out" "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" "$@"
  step "$name build" "$b/build.log" cmake --build "$b" -j "$jobs"
  step "$name install" "$b/install.log" cmake --install "$b"
}
cmake_dep bullet "$(src bullet)" -DBUILD_SHARED_LIBS=OFF -DBUILD_EXTRAS=OFF -DBUILD_BULLET2_DEMOS=OFF \
  -DBUILD_OPENGL3_DEMOS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_BULLET3=OFF -DBUILD_PYBULLET=OFF \
  -DUSE_DOUBLE_PRECISION=OFF -DINSTALL_LIBS=ON
cmake_dep fmt "$(src fmtlib)" -DFMT_DOC=OFF -DFMT_TEST=OFF
cmake_dep sdl2 "$(src libsdl2)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=ON -DSDL_PTHREADS=ON

p="$work/build/plain"; mkdir -p "$p"
archive() { # archive LIB OBJECTS...
  local lib=$1; shift
  step "archive $lib" "$p/$lib.log" emar rcs "$out/lib/$lib" "$@"
}
say "building sqlite3"
# The amalgamation is generated from the source tree (needs tclsh).
mkdir -p "$p/sqlite"
step "sqlite3 configure" "$p/sqlite/configure.log" sh -c "cd '$p/sqlite' && '$(src sqlite3)/configure'"
step "sqlite3 amalgamation" "$p/sqlite/make.log" make -C "$p/sqlite" sqlite3.c
step "sqlite3 compile" "$p/sqlite/cc.log" emcc $flags -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
  -c "$p/sqlite/sqlite3.c" -o "$p/sqlite3.o"
archive libsqlite3.a "$p/sqlite3.o"
cp "$p/sqlite/sqlite3.h" "$p/sqlite/sqlite3ext.h" "$out/include/"

say "building voro++"
v="$(src voro++)/src"
step "voro++" "$p/voro.log" em++ $flags -c "$v/voro++.cc" -o "$p/voro++.o"
archive libvoro++.a "$p/voro++.o"
mkdir -p "$out/include/voro++"; cp "$v"/*.hh "$out/include/voro++/"

say "building the GLU tessellator"
# Only src/libtess (the code behind gluTess*, plain C and GL-free) and gluErrorString.
t="$(src libglu)"; objs=()
for n in libtess/{dict,geom,memalloc,mesh,normal,priorityq,render,sweep,tess,tessmono} libutil/{error,glue}; do
  c="$t/src/$n.c" o="$p/glu_${n//\//_}.o"  # (priorityq.c includes priorityq-heap.c)
  step "GLU $n" "$p/glu.log" emcc $flags -DNDEBUG -I"$t/include" -I"$t/src/include" -c "$c" -o "$o"
  objs+=("$o")
done
archive libGLU.a "${objs[@]}"
mkdir -p "$out/include/GL" "$out/lib/pkgconfig"; cp "$t/include/GL/glu.h" "$out/include/GL/"
cat >"$out/lib/pkgconfig/glu.pc" <<PC
prefix=$prefix
Name: glu
Description: the GLU tessellator (gluTess*) built from Debian's libglu source
Version: 9.0.2
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lGLU
PC

say "building stb and tinygltf"
# Debian ships both as shared libraries only: compile their implementations from the installed headers.
mkdir -p "$out/include/stb" "$out/lib/cmake/TinyGLTF" "$out/share/cmake"
cp /usr/include/stb/stb_image.h /usr/include/stb/stb_image_write.h /usr/include/stb/stb_truetype.h "$out/include/stb/"
printf '#define STB_IMAGE_IMPLEMENTATION\n#define STB_IMAGE_WRITE_IMPLEMENTATION\n#define STB_TRUETYPE_IMPLEMENTATION\n#include <stb_image.h>\n#include <stb_image_write.h>\n#include <stb_truetype.h>\n' >"$p/stb.c"
step "stb" "$p/stb.log" emcc $flags -I"$out/include/stb" -c "$p/stb.c" -o "$p/stb.o"
archive libstb.a "$p/stb.o"
cp /usr/include/tiny_gltf.h "$out/include/"
# Header-only packages: Debian's own CMake configs locate their headers relative to themselves.
cp -r /usr/include/nlohmann /usr/include/CLI "$out/include/"
cp -r /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json "$out/share/cmake/"
printf '#define TINYGLTF_IMPLEMENTATION\n#include <tiny_gltf.h>\n' >"$p/tiny_gltf.cc"
step "tinygltf" "$p/tinygltf.log" em++ -std=c++20 $flags -I"$out/include" -I"$out/include/stb" \
  -c "$p/tiny_gltf.cc" -o "$p/tiny_gltf.o"
archive libtinygltf.a "$p/tiny_gltf.o"
cat >"$out/lib/pkgconfig/stb.pc" <<PC
prefix=$prefix
Name: stb
Description: stb image, image_write and truetype, static for wasm
Version: 0.0
Cflags: -I\${prefix}/include/stb
Libs: -L\${prefix}/lib -lstb
PC
cat >"$out/lib/cmake/TinyGLTF/TinyGLTFConfig.cmake" <<CM
add_library(TinyGLTF::TinyGLTF STATIC IMPORTED)
set_target_properties(TinyGLTF::TinyGLTF PROPERTIES IMPORTED_LOCATION "$prefix/lib/libtinygltf.a"
  INTERFACE_INCLUDE_DIRECTORIES "$prefix/include;$prefix/include/stb" INTERFACE_LINK_LIBRARIES "$prefix/lib/libstb.a")
set(TinyGLTF_FOUND TRUE)
CM
rm -rf "$work"
touch "$prefix/.complete"
say "done: $prefix"
