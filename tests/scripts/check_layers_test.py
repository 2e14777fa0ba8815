#!/usr/bin/env python3
"""scripts/check-layers.py on small trees that break one rule each, and on the checkout."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(ROOT, "scripts", "check-layers.py")

# core/a below core/b below platform/p; b uses a, p uses b.
BASE = {
    "CMakeLists.txt": "set(RAGSLICE_LAYERS\n  core/a core/b cutting_model platform/p app)\n",
    "core/a/CMakeLists.txt": "ragslice_library(core_a SOURCES A.cpp DEPS fmt::fmt)\n",
    "core/a/A.h": "#pragma once\n",
    "core/a/A.cpp": '#include "core/a/A.h"\n',
    "core/b/CMakeLists.txt": "ragslice_library(core_b SOURCES B.cpp DEPS core_a)\n",
    "core/b/B.h": '#pragma once\n#include "core/a/A.h"\n',
    "core/b/B.cpp": '#include "core/b/B.h"\n',
    "platform/p/CMakeLists.txt": "ragslice_library(platform_p SOURCES P.cpp DEPS core_b)\n",
    "platform/p/P.h": '#pragma once\n#include "core/b/B.h"\n',
    "platform/p/P.cpp": '#include "platform/p/P.h"\n',
    "tests/p/CMakeLists.txt": "ragslice_test(p_test SOURCES PTest.cpp DEPS platform_p)\n",
    "tests/p/PTest.cpp": '#include "platform/p/P.h"\n',
}


def run(changes):
    files = dict(BASE)
    files.update(changes)
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            if text is None:
                continue
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(textwrap.dedent(text))
        done = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


class CheckLayersTest(unittest.TestCase):
    def test_sound_tree_passes(self):
        code, out = run({})
        self.assertEqual(code, 0, out)

    def test_each_broken_rule_fails_naming_the_place(self):
        cases = {
            "upward include": ({"core/a/A.cpp": '#include "core/a/A.h"\n#include "core/b/B.h"\n'},
                               "core/a/A.cpp:2: core_a includes core/b/B.h of core_b"),
            "upward include in a test": ({"tests/p/PTest.cpp": '#include "core/b/B.h"\n#include "platform/p/P.h"\n',
                                          "tests/p/CMakeLists.txt": "ragslice_test(p_test SOURCES PTest.cpp "
                                                                    "DEPS core_b)\n"},
                                         "tests/p/PTest.cpp:2: p_test includes platform/p/P.h of platform_p"),
            "upward DEPS": ({"core/a/CMakeLists.txt": "ragslice_library(core_a SOURCES A.cpp DEPS core_b)\n",
                             "core/a/A.cpp": '#include "core/b/B.h"\n'},
                            "core_a (core/a) depends on core_b (core/b), which is above it"),
            "include of no file": ({"core/b/B.cpp": '#include "core/b/Missing.h"\n'},
                                   "core/b/B.cpp:1: core_b includes core/b/Missing.h, which is no file"),
            "include of an unowned file": ({"core/b/B.cpp": '#include "docs/Loose.h"\n', "docs/Loose.h": ""},
                                           "core_b includes docs/Loose.h, which no target owns"),
            "unused DEPS": ({"platform/p/CMakeLists.txt": "ragslice_library(platform_p SOURCES P.cpp "
                                                          "DEPS core_b core_a)\n"},
                            "platform_p declares core_a in DEPS but includes none"),
            "folder without a place": ({"extra/CMakeLists.txt": "ragslice_library(extra SOURCES E.cpp DEPS core_a)\n",
                                        "extra/E.cpp": '#include "core/a/A.h"\n'},
                                       "folder extra has no place in RAGSLICE_LAYERS"),
            "layers out of DESIGN's order": ({"CMakeLists.txt": "set(RAGSLICE_LAYERS\n  core/a platform/p core/b "
                                                                "cutting_model app)\n"},
                                             "RAGSLICE_LAYERS lists core/b (core) after platform"),
        }
        for name, (changes, message) in cases.items():
            with self.subTest(name):
                code, out = run(changes)
                self.assertEqual(code, 1, out)
                self.assertIn(message, out)

    def test_known_exception_is_reported_not_counted(self):
        code, out = run({"core/a/A.cpp": '#include "core/b/B.h"\n',
                         "scripts/layer-exceptions.txt": "core_a core/b/B.h  # being moved\n"})
        self.assertEqual(code, 0, out)
        self.assertIn("known", out)

    def test_checkout_passes(self):
        done = subprocess.run([sys.executable, CHECK], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
