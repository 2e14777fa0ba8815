#!/bin/sh
# The executable's display module: a picture run loads it and writes a PNG;
# a headless run maps neither the module nor the window and GL libraries;
# without the module a picture run fails naming the file.
# Usage: display_module_test.sh RAGSLICE_EXE WORK_DIR
set -u
exe=$1
work=$2
rm -rf "$work" && mkdir -p "$work" || exit 1
fail() { echo "FAIL: $*"; exit 1; }

"$exe" --scene wall --frames 5 --screenshot "$work/x.png" --prefs :memory: >"$work/pic.out" 2>&1
[ -s "$work/x.png" ] || { cat "$work/pic.out"; fail "no picture written"; }
[ "$(head -c 8 "$work/x.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "x.png is not a PNG"

LD_DEBUG=files "$exe" --frames 3 --prefs :memory: >"$work/headless.out" 2>&1 || { cat "$work/headless.out"; fail "headless run failed"; }
grep -q "file=" "$work/headless.out" || fail "LD_DEBUG gave no library list"
if grep -E "file=[^ ]*(SDL|GLESv2|ragslice-display)" "$work/headless.out"; then fail "a headless run loaded the display"; fi

# No module beside the executable nor in its build dir: hide it for the moment.
module=$(dirname "$exe")/ragslice-display.so
mv "$module" "$module.hidden" || exit 1
trap '[ -e "$module.hidden" ] && mv "$module.hidden" "$module"' EXIT
"$exe" --frames 1 --screenshot "$work/y.png" --prefs :memory: >"$work/missing.out" 2>&1
rc=$?
[ "$rc" = 2 ] || { cat "$work/missing.out"; fail "missing module: exit $rc, not 2"; }
grep -q "ragslice-display.so" "$work/missing.out" || { cat "$work/missing.out"; fail "the error does not name the module"; }
"$exe" --frames 3 --prefs :memory: >/dev/null 2>&1
rc=$?
mv "$module.hidden" "$module"
[ "$rc" = 0 ] || fail "a headless run needs the module"
rm -rf "$work"
echo "display module: ok"
