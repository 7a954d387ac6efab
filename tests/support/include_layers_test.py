#!/usr/bin/env python3
"""The include lines of every library folder follow the README's picture of the layers.

    include_layers_test.py SOURCE_DIR

The first ```text block under the README's "### Layers" heading lists each
library folder and the folders it may include (`A -> B, C`); A may also
include whatever B and C may include. Every `#include "folder/..."` line of a
library folder must name the folder itself or one it may include.
"""
import os
import re
import sys
import tempfile
import unittest

# Folders of the tree that are not libraries of the layered build.
NOT_LAYERED = {"tests", "bench", "fuzz", "examples", "build", "scripts", "cmake"}
SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".c", ".inc", ".in", ".rc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
LAYER_LINE = re.compile(r"^([a-z0-9_]+)\s*(?:->\s*(.*))?$")


def read_picture(readme_text):
    """{folder: set of folders it points to}, or raises ValueError."""
    lines = readme_text.splitlines()
    try:
        start = lines.index("### Layers")
    except ValueError:
        raise ValueError("README has no '### Layers' section")
    i = start + 1
    while i < len(lines) and lines[i].strip() != "```text":
        if lines[i].startswith("#"):
            raise ValueError("the Layers section has no ```text block")
        i += 1
    if i == len(lines):
        raise ValueError("the Layers section has no ```text block")
    picture = {}
    for line in lines[i + 1:]:
        if line.strip() == "```":
            return picture
        if not line.strip():
            continue
        m = LAYER_LINE.match(line.strip())
        if not m:
            raise ValueError("unreadable layer line: %r" % line)
        targets = {t.strip() for t in (m.group(2) or "").split(",") if t.strip()}
        if m.group(1) in picture:
            raise ValueError("folder %s is listed twice" % m.group(1))
        picture[m.group(1)] = targets
    raise ValueError("the Layers block is not closed")


def reachable(picture):
    """{folder: every folder it may include}; raises ValueError on a cycle."""
    done, active, result = set(), set(), {}

    def visit(folder):
        if folder in done:
            return result[folder]
        if folder in active:
            raise ValueError("the picture has a cycle through %s" % folder)
        active.add(folder)
        below = set()
        for target in picture.get(folder, ()):
            if target not in picture:
                raise ValueError("%s points to %s, which the picture does not list" %
                                 (folder, target))
            below |= {target} | visit(target)
        active.discard(folder)
        done.add(folder)
        result[folder] = below
        return below

    for folder in picture:
        visit(folder)
    return result


def source_files(folder_path):
    for dirpath, _, names in os.walk(folder_path):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(dirpath, name)


def library_folders(root):
    """Top-level folders that build a library: a CMakeLists.txt and code."""
    found = set()
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        if name.startswith(".") or name in NOT_LAYERED or not os.path.isdir(path):
            continue
        if os.path.exists(os.path.join(path, "CMakeLists.txt")) and any(source_files(path)):
            found.add(name)
    return found


def problems(root, readme_text):
    """Every way the tree at root departs from the picture, one line each."""
    try:
        picture = read_picture(readme_text)
        allowed = reachable(picture)
    except ValueError as e:
        return [str(e)]
    found = []
    folders = library_folders(root)
    for folder in sorted(folders - set(picture)):
        found.append("folder %s/ is not in the picture" % folder)
    for folder in sorted(set(picture) - folders):
        found.append("the picture lists %s, which is no library folder" % folder)
    top_level = {n for n in os.listdir(root) if os.path.isdir(os.path.join(root, n))}
    for folder in sorted(folders & set(picture)):
        for path in source_files(os.path.join(root, folder)):
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or "/" not in m.group(1):
                        continue
                    target = m.group(1).split("/", 1)[0]
                    if target == folder or target not in top_level:
                        continue
                    if target not in allowed[folder]:
                        found.append("%s:%d: %s/ may not include %s" %
                                     (os.path.relpath(path, root), number, folder, m.group(1)))
    return found


SOURCE_DIR = None


class TreeTest(unittest.TestCase):
    def test_tree_follows_the_readme_picture(self):
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        found = problems(SOURCE_DIR, readme)
        self.assertEqual(found, [], "\n" + "\n".join(found))


FIXTURE_README = """# x

### Layers

```text
top    -> middle, side
middle -> base
side   -> base
base
```
"""


class CheckerTest(unittest.TestCase):
    """The checker itself, on small trees."""

    def tree(self, files, readme=FIXTURE_README):
        root = tempfile.mkdtemp()
        self.addCleanup(lambda: __import__("shutil").rmtree(root))
        for folder in ("top", "middle", "side", "base"):
            os.makedirs(os.path.join(root, folder))
            with open(os.path.join(root, folder, "CMakeLists.txt"), "w") as f:
                f.write("\n")
            with open(os.path.join(root, folder, "own.h"), "w") as f:
                f.write('#pragma once\n#include "%s/other.h"\n' % folder)
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        return problems(root, readme)

    def test_allowed_includes_pass(self):
        cases = {
            "top/a.cpp": '#include "middle/m.h"\n#include "base/b.h"\n#include "side/s.h"\n',
            "middle/win32/a.cpp": '#include "base/b.h"\n#include <vector>\n#include "gen.h"\n',
            "side/a.cpp": '#include "nlohmann/json.hpp"\n',  # not a folder of the tree
        }
        self.assertEqual(self.tree(cases), [])

    def test_includes_against_the_picture_fail(self):
        cases = [
            ("base/a.cpp", '#include "top/t.h"\n', "base/ may not include top/t.h"),  # up
            ("middle/a.cpp", '#include "side/s.h"\n', "middle/ may not include side/s.h"),
            ("side/posix/a.cpp", '  #  include "middle/m.h"\n', "side/ may not include"),
            ("base/a.h", '#include "tests/support.h"\n', "base/ may not include tests/"),
        ]
        for path, text, message in cases:
            found = self.tree({path: text, "tests/support.h": "\n"})
            self.assertEqual(len(found), 1, (path, found))
            self.assertIn(message, found[0])
            self.assertIn(path + ":", found[0])

    def test_folders_and_picture_must_agree(self):
        found = self.tree({"extra/CMakeLists.txt": "\n", "extra/e.cpp": "\n"})
        self.assertEqual(found, ["folder extra/ is not in the picture"])
        found = self.tree({}, FIXTURE_README.replace("\nbase\n", "\nbase\nghost\n"))
        self.assertEqual(found, ["the picture lists ghost, which is no library folder"])

    def test_unreadable_pictures_fail(self):
        cases = [
            (FIXTURE_README.replace("\nbase\n", "\nbase -> top\n"), "cycle"),
            (FIXTURE_README.replace("side   -> base", "side   -> nowhere"), "does not list"),
            (FIXTURE_README.replace("### Layers", "### Other"), "no '### Layers'"),
            (FIXTURE_README.replace("\nbase\n```\n", "\nbase\n"), "not closed"),
        ]
        for readme, message in cases:
            found = self.tree({}, readme)
            self.assertEqual(len(found), 1, found)
            self.assertIn(message, found[0])


if __name__ == "__main__":
    SOURCE_DIR = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                                 os.environ.get("ZOBRIX_SOURCE_DIR", "."))
    unittest.main()
