# Shared by run.sh and test.sh: configure and build one build tree.
# build_tree DIR CMAKE_ARGS... ; then build targets with `cmake --build DIR`.
jobs() { echo "${RAGSLICE_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

build_tree() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -Wno-dev "$@" >/dev/null
}
