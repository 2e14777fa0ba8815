#!/usr/bin/env python3
"""Checks the layers: DEPS point down RAGSLICE_LAYERS, includes stay inside DEPS.

Targets are the ragslice_library, ragslice_module, ragslice_test,
ragslice_bench and ragslice_fuzzer calls of every CMakeLists.txt (tests/ and
bench/ included). Each library or module takes its place from RAGSLICE_LAYERS
in the top CMakeLists.txt (lowest first): the entry naming the target itself
(e.g. cutting_model), else the entry naming its folder. Tests, benchmarks and
fuzzers stand above every layer.

It fails (exit 1) when
  - RAGSLICE_LAYERS leaves DESIGN.md's order: core/ first, then cutting_model,
    then platform/, then the game code and the rest, app/ last;
  - a library's folder has no place in RAGSLICE_LAYERS;
  - a DEPS entry names a target at the same place or above (targets of one
    folder may use each other, never in a cycle);
  - a DEPS entry is a target of ours that none of the target's files includes;
  - a quoted include names no file of the tree, or a file no target owns;
  - an include names a header of a target outside the target's DEPS closure.
A file belongs to the targets that list it as a source (or, header-only, in
HEADERS); another header to the target of its folder whose source has the same
stem, else the folder's first target.
scripts/layer-exceptions.txt lists known include violations
("TARGET HEADER  # why"): reported, not counted.

--root DIR checks another tree (the check's own test uses it); --graph prints
the libraries in RAGSLICE_LAYERS order, lowest first, each with its DEPS.
"""
import argparse
import os
import re
import sys

SKIP = {"build", ".git", "node_modules"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
CALLS = ("ragslice_library", "ragslice_module", "ragslice_test", "ragslice_bench", "ragslice_fuzzer")
TOP_FOLDERS = ("tests", "bench")


def strip_comments(text):
    return re.sub(r"#[^\n]*", "", text)


def cmake_calls(text, name):
    for m in re.finditer(r"\b" + name + r"\s*\(([^)]*)\)", strip_comments(text)):
        yield m.group(1).split()


def read_layers(root):
    with open(os.path.join(root, "CMakeLists.txt")) as f:
        for words in cmake_calls(f.read(), "set"):
            if words and words[0] == "RAGSLICE_LAYERS":
                return words[1:]
    return None


def source_path(folder, word):
    word = word.replace("${PROJECT_SOURCE_DIR}/", "/").replace("${CMAKE_CURRENT_SOURCE_DIR}/", "")
    return word.lstrip("/") if word.startswith("/") else os.path.normpath(os.path.join(folder, word))


def find_targets(root):
    targets = {}  # name -> {kind, folder, sources, deps, line}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in SKIP and not d.startswith("."))
        if "CMakeLists.txt" not in filenames:
            continue
        folder = os.path.relpath(dirpath, root)
        folder = "" if folder == "." else folder
        with open(os.path.join(dirpath, "CMakeLists.txt")) as f:
            text = f.read()
        for kind in CALLS:
            for words in cmake_calls(text, kind):
                if not words or words[0].startswith("$"):
                    continue  # the helper's own definition
                t = {"kind": kind, "folder": folder, "sources": [], "headers": [], "deps": []}
                if kind == "ragslice_fuzzer":  # NAME SOURCE LIBS...
                    t["sources"] = [source_path(folder, words[1])] if len(words) > 1 else []
                    t["deps"] = words[2:]
                else:
                    section = None
                    for w in words[1:]:
                        if w in ("SOURCES", "HEADERS", "DEPS", "LIBS", "LABELS"):
                            section = w
                        elif section == "SOURCES":
                            t["sources"].append(source_path(folder, w))
                        elif section == "HEADERS":  # a header-only library's own
                            t["headers"].append(source_path(folder, w))
                        elif section == "DEPS":
                            t["deps"].append(w)
                targets[words[0]] = t
    return targets


def at_top(folder):
    return folder.split(os.sep)[0] in TOP_FOLDERS


def place_targets(targets, layers, errors):
    """Each target's place: (index in RAGSLICE_LAYERS, entry); tests and benchmarks above all."""
    index = {entry: i for i, entry in enumerate(layers)}
    places = {}
    for name, t in sorted(targets.items()):
        if name in index:
            places[name] = (index[name], name)
        elif t["folder"] in index:
            places[name] = (index[t["folder"]], t["folder"])
        elif t["kind"] in ("ragslice_test", "ragslice_bench", "ragslice_fuzzer") or at_top(t["folder"]):
            places[name] = (len(layers), "tests and benchmarks")
        else:
            errors.append(f"{t['folder']}/CMakeLists.txt: {name}: folder {t['folder'] or '.'} has no place in "
                          f"RAGSLICE_LAYERS (CMakeLists.txt); add it where its DEPS allow")
    return places


def check_design_order(layers, targets, errors):
    """core/ entries, cutting_model, platform/ entries, the rest, app: DESIGN.md's layers."""
    def group(entry):
        if entry == "core" or entry.startswith("core/"):
            return 0, "core"
        if entry == "cutting_model":
            return 1, "cutting_model"
        if entry.startswith("platform/"):
            return 2, "platform"
        if entry == "app":
            return 4, "app"
        return 3, "game code and the rest"

    if "cutting_model" in targets and "cutting_model" not in layers:
        errors.append("CMakeLists.txt: RAGSLICE_LAYERS must name cutting_model (directly above core, below platform)")
    highest = (0, "core")
    for entry in layers:
        if entry.startswith("tests/"):
            continue  # test helpers sit where their DEPS allow
        g = group(entry)
        if g[0] < highest[0]:
            errors.append(f"CMakeLists.txt: RAGSLICE_LAYERS lists {entry} ({g[1]}) after {highest[1]}; "
                          f"DESIGN.md's order is core, cutting_model, platform, game code, app")
        highest = max(highest, g)


def check_dep_order(targets, places, errors):
    for name, t in sorted(targets.items()):
        if name not in places:
            continue
        for d in t["deps"]:
            if d not in targets or d not in places:
                continue  # an outside library (fmt::fmt, SQLite::SQLite3, ...)
            mine, theirs = places[name], places[d]
            if theirs[0] > mine[0]:  # equal: targets of one folder, or tests on tests
                errors.append(f"{t['folder']}/CMakeLists.txt: {name} ({mine[1]}) depends on {d} ({theirs[1]}), "
                              f"which is above it in RAGSLICE_LAYERS")
    # Targets of one folder may use each other: refuse cycles among them.
    state = {}

    def visit(n, path):
        state[n] = 1
        for d in targets[n]["deps"]:
            if d not in targets:
                continue
            if state.get(d) == 1:
                errors.append("cycle in DEPS: " + " -> ".join(path[path.index(d):] + [d]))
            elif d not in state:
                visit(d, path + [d])
        state[n] = 2

    for n in sorted(targets):
        if n not in state:
            visit(n, [n])


def owners(root, targets):
    """path -> set of targets compiling it (sources) or owning it (headers)."""
    owner = {}
    by_folder = {}
    for name, t in targets.items():
        if not t["headers"]:  # a header-only library owns only its HEADERS
            by_folder.setdefault(t["folder"], []).append(name)
        for s in t["sources"] + t["headers"]:
            owner.setdefault(s, set()).add(name)
    for folder, names in by_folder.items():
        names.sort(key=lambda n: list(targets).index(n))
        stems = {}
        for n in names:
            for s in targets[n]["sources"]:
                if os.path.dirname(s) == folder:
                    stems.setdefault(os.path.splitext(s)[0], n)
        for entry in sorted(os.listdir(os.path.join(root, folder or "."))):
            path = os.path.join(folder, entry)
            if entry.endswith((".h", ".hpp", ".inl")) and path not in owner:
                owner[path] = {stems.get(os.path.splitext(path)[0], names[0])}
    return owner


def closure(targets, name, seen=None):
    seen = set() if seen is None else seen
    for d in targets[name]["deps"]:
        if d in targets and d not in seen:
            seen.add(d)
            closure(targets, d, seen)
    return seen


def exceptions(root):
    known = set()
    path = os.path.join(root, "scripts", "layer-exceptions.txt")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                words = line.split("#", 1)[0].split()
                if len(words) == 2:
                    known.add((words[0], words[1]))
    return known


def resolve(root, path, include):
    for candidate in (include, os.path.normpath(os.path.join(os.path.dirname(path), include))):
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def check_includes(root, targets, errors, notes):
    known = exceptions(root)
    owner = owners(root, targets)
    executables = {n for n, t in targets.items() if t["kind"] not in ("ragslice_library", "ragslice_module")}
    used = {name: set() for name in targets}
    cache = {}

    def includes(path, seen):
        """(file, line, include, resolved) of path, looking through the headers of tests and benchmarks:
        those are shared helpers, so what they include counts for the file including them."""
        if path not in cache:
            with open(os.path.join(root, path), errors="replace") as f:
                cache[path] = [(number, m.group(1)) for number, line in enumerate(f, 1)
                               for m in [INCLUDE.match(line)] if m]
        for number, include in cache[path]:
            found = resolve(root, path, include)
            yield path, number, include, found
            if found and found not in seen and (owner.get(found, set()) & executables) and found.endswith(".h"):
                seen.add(found)
                yield from includes(found, seen)

    for path, libs in sorted(owner.items()):
        if not os.path.isfile(os.path.join(root, path)):
            continue
        for lib in sorted(libs):
            allowed = closure(targets, lib) | {lib}
            for where, number, include, found in includes(path, {path}):
                if where != path and where in [p for p, o in owner.items() if lib in o]:
                    continue  # the helper is the target's own: checked as such
                if found is None:
                    errors.append(f"{where}:{number}: {lib} includes {include}, which is no file of the tree "
                                  f"(quote only our own headers; outside ones take <>)")
                    continue
                theirs = owner.get(found)
                if not theirs:
                    errors.append(f"{where}:{number}: {lib} includes {found}, which no target owns "
                                  f"(list its source in a CMakeLists.txt)")
                    continue
                used[lib] |= theirs
                if theirs & allowed or (theirs & executables and lib in executables):
                    continue
                names = ", ".join(sorted(theirs))
                text = f"{where}:{number}: {lib} includes {include} of {names}, which its DEPS do not reach"
                if (lib, include) in known:
                    notes.append(text + " (known, scripts/layer-exceptions.txt)")
                else:
                    errors.append(text + f" (add {names} to {lib}'s DEPS if the layers allow it)")
    for name, t in sorted(targets.items()):
        if t["kind"] == "ragslice_module":
            continue  # a module names every static library it contains
        for d in t["deps"]:
            if d in targets and d not in used[name]:
                errors.append(f"{t['folder']}/CMakeLists.txt: {name} declares {d} in DEPS but includes none of its "
                              f"headers; drop it")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="the checkout to check (default: this script's)")
    parser.add_argument("--graph", action="store_true", help="print the libraries and their DEPS in layer order")
    args = parser.parse_args()
    root = args.root
    layers = read_layers(root)
    if layers is None:
        print("check-layers: CMakeLists.txt sets no RAGSLICE_LAYERS", file=sys.stderr)
        return 1
    targets = find_targets(root)
    errors, notes = [], []
    check_design_order(layers, targets, errors)
    places = place_targets(targets, layers, errors)
    check_dep_order(targets, places, errors)
    check_includes(root, targets, errors, notes)
    if args.graph:
        libraries = [n for n in targets if n in places and places[n][0] < len(layers)]
        for name in sorted(libraries, key=lambda n: (places[n][0], n)):
            deps = [d for d in targets[name]["deps"] if d in targets]
            print(f"{places[name][1]:<18} {name:<18} -> {' '.join(deps) if deps else '(none)'}")
    for line in notes + errors:
        print(line)
    if errors:
        sys.stdout.flush()
        print(f"check-layers: {len(errors)} problem(s)", file=sys.stderr)
        return 1
    print(f"check-layers: {len(targets)} targets, DEPS in RAGSLICE_LAYERS order, every include within them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
