#!/usr/bin/env python3
"""Checks that every library includes only headers of libraries it may use.

Each ragslice_library(NAME SOURCES ... DEPS ...) in a CMakeLists.txt is one
library; a ragslice_module (a dlopen()ed module) counts as one too. Its files are its sources and the headers it owns: a header belongs
to the library of the folder whose source has the same stem, else to the
folder's first library. A quoted include ("core/math/Vec3.h") of a file must
name a header of the library itself or of a library in the transitive closure
of its DEPS. Prints each violation (file:line, the header, the libraries) and
exits 1 when there is any. scripts/layer-exceptions.txt lists known
violations ("LIBRARY HEADER  # why"), which are reported but not counted.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP = {"build", ".git", "tests", "bench"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def cmake_calls(text, name):
    text = re.sub(r"#[^\n]*", "", text)
    for m in re.finditer(name + r"\s*\(([^)]*)\)", text):
        yield m.group(1).split()


def find_libraries():
    libraries = {}  # name -> {folder, sources, deps}
    folder_order = {}  # folder -> [names in declaration order]
    for dirpath, dirnames, filenames in os.walk(ROOT):
        dirnames[:] = [d for d in dirnames if d not in SKIP and not d.startswith(".")]
        if "CMakeLists.txt" not in filenames:
            continue
        folder = os.path.relpath(dirpath, ROOT)
        with open(os.path.join(dirpath, "CMakeLists.txt")) as f:
            text = f.read()
        for words in list(cmake_calls(text, "ragslice_library")) + list(cmake_calls(text, "ragslice_module")):
            name, section = words[0], None
            lib = {"folder": folder, "sources": [], "deps": []}
            for w in words[1:]:
                if w in ("SOURCES", "DEPS", "LIBS"):  # LIBS: a module's shared libraries
                    section = w
                elif section == "SOURCES":
                    lib["sources"].append(os.path.join(folder, w))
                elif section == "DEPS":
                    lib["deps"].append(w)
            libraries[name] = lib
            folder_order.setdefault(folder, []).append(name)
    return libraries, folder_order


def owners(libraries, folder_order):
    owner = {}
    for folder, names in folder_order.items():
        stems = {}
        for n in names:
            for s in libraries[n]["sources"]:
                stems[os.path.splitext(s)[0]] = n
        for entry in os.listdir(os.path.join(ROOT, folder)):
            path = os.path.join(folder, entry)
            if entry.endswith((".h", ".hpp")):
                owner[path] = stems.get(os.path.splitext(path)[0], names[0])
            elif entry.endswith(".cpp") and os.path.splitext(path)[0] in stems:
                owner[path] = stems[os.path.splitext(path)[0]]
    return owner


def closure(libraries, name, seen=None):
    seen = set() if seen is None else seen
    for d in libraries[name]["deps"]:
        if d in libraries and d not in seen:
            seen.add(d)
            closure(libraries, d, seen)
    return seen


def exceptions():
    known = set()
    path = os.path.join(ROOT, "scripts", "layer-exceptions.txt")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                words = line.split("#", 1)[0].split()
                if len(words) == 2:
                    known.add((words[0], words[1]))
    return known


def main():
    libraries, folder_order = find_libraries()
    known = exceptions()
    owner = owners(libraries, folder_order)
    problems = 0
    for path, lib in sorted(owner.items()):
        allowed = closure(libraries, lib) | {lib}
        with open(os.path.join(ROOT, path), errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = owner.get(m.group(1))
                if target is None or target in allowed:
                    continue  # not a library header (tests/, generated, outside), or allowed
                known_one = (lib, m.group(1)) in known
                problems += 0 if known_one else 1
                print(f"{path}:{number}: {lib} includes {m.group(1)} of {target}, "
                      f"which its DEPS do not reach{' (known, scripts/layer-exceptions.txt)' if known_one else ''}")
    if problems:
        sys.stdout.flush()
        print(f"check-layers: {problems} include(s) outside the declared dependencies", file=sys.stderr)
        return 1
    print(f"check-layers: {len(libraries)} libraries, every include within their dependencies")
    return 0


if __name__ == "__main__":
    sys.exit(main())
