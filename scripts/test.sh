#!/usr/bin/env bash
# Installs what is missing, checks the sources, builds the tests and runs them:
#   1. every C++ file formatted as .clang-format says (scripts/check-format.sh);
#   2. every target depends only on layers below it and includes only headers of its
#      dependencies, tests and benchmarks too (scripts/check-layers.py);
#   3. every suite in a Debug build with AddressSanitizer and UndefinedBehaviorSanitizer,
#      warnings as errors;
#   4. the suites labelled "threaded" again under ThreadSanitizer;
#   5. each loader's fuzz target for a fixed number of runs (scripts/fuzz.sh);
#   6. the browser page built and run in headless Chromium against the native runs (scripts/web.sh test).
# RAGSLICE_JOBS caps the parallel jobs (default: the processor count).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/common.sh"

"$root/scripts/deps.sh"
"$root/scripts/tools.sh"  # the npm packages the tests use (the glTF validator, a real mesh)

# The source checks report first; the builds and tests run whatever they say,
# and the script fails at the end when one of them did.
failed=()
echo "== Format"
"$root/scripts/check-format.sh" || failed+=(format)

echo "== Layers"
python3 "$root/scripts/check-layers.py" || failed+=(layers)

echo "== Debug + AddressSanitizer + UndefinedBehaviorSanitizer"
build_tree "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DRAGSLICE_SANITIZE=address -DRAGSLICE_BENCH=OFF \
  -DRAGSLICE_WERROR=ON
cmake --build "$root/build/asan" -j "$(jobs)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build/asan" --output-on-failure -j "$(jobs)" --timeout 600

echo "== ThreadSanitizer (threaded suites)"
build_tree "$root/build/tsan" -DCMAKE_BUILD_TYPE=Debug -DRAGSLICE_SANITIZE=thread -DRAGSLICE_BENCH=OFF \
  -DRAGSLICE_WERROR=ON
cmake --build "$root/build/tsan" --target threaded_tests -j "$(jobs)"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$root/build/tsan" --output-on-failure -L threaded -j "$(jobs)" --timeout 600 --no-tests=ignore

echo "== Fuzz targets"
"$root/scripts/fuzz.sh"

echo "== Browser"
# Compared with the ASan build's runs; its leak check would fail them for the GL driver's allocations.
RAGSLICE_NATIVE="$root/build/asan/app/ragslice" ASAN_OPTIONS=detect_leaks=0 "$root/scripts/web.sh" test ||
  failed+=(browser)

if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: the tests passed, but these checks failed: ${failed[*]}" >&2
  exit 1
fi
