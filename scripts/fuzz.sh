#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (the four loaders and the whole cut command) with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs each one.
#   scripts/fuzz.sh                 each target for a fixed number of runs (the test command's check)
#   scripts/fuzz.sh -max_total_time=600 fuzz_gltf
#                                   libFuzzer options, then the targets to run (default: all)
# New inputs go to build/fuzz/corpus/<target> (the seeds in tests/fuzz/corpus stay as
# they are); a crashing input is written to build/fuzz/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/common.sh"

options=()
targets=()
for arg in "$@"; do
  case $arg in
    -*) options+=("$arg") ;;
    *) targets+=("$arg") ;;
  esac
done
[ ${#options[@]} -eq 0 ] && options=(-runs="${RAGSLICE_FUZZ_RUNS:-10000}")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_obj fuzz_gltf fuzz_script fuzz_settings fuzz_cut)

build="$root/build/fuzz"
build_tree "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DRAGSLICE_FUZZ=ON \
  -DRAGSLICE_TESTS=OFF -DRAGSLICE_BENCH=OFF
cmake --build "$build" --target "${targets[@]}" -j "$(jobs)"

mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  seeds="$root/tests/fuzz/corpus/${target#fuzz_}"
  corpus="$build/corpus/${target#fuzz_}"
  mkdir -p "$corpus"
  start=$(date +%s%N)
  # Inputs up to 8 KiB: enough for every construct of these formats, and far
  # from the nesting depths that need the whole-file checks of the readers.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/tests/fuzz/$target" -max_len=8192 -artifact_prefix="$build/artifacts/$target-" "${options[@]}" \
    "$corpus" "$seeds" 2>"$build/$target.log" || {
    tail -40 "$build/$target.log" >&2
    echo "fuzz.sh: $target failed (log: $build/$target.log)" >&2
    exit 1
  }
  ms=$((($(date +%s%N) - start) / 1000000))
  echo "$target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$build/$target.log" || echo done) (wall ${ms} ms)"
done
