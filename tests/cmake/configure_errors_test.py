#!/usr/bin/env python3
"""Missing pieces of the build fail the configure instead of vanishing.

    configure_errors_test.py SOURCE_DIR CMAKE

Each case configures a small project that includes cmake/zobrix.cmake.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = None
CMAKE = "cmake"


class ConfigureTest(unittest.TestCase):
    def configure(self, body, files=()):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        src = os.path.join(root, "src")
        os.makedirs(os.path.join(src, "headers_only"))
        with open(os.path.join(src, "headers_only", "only.h"), "w") as f:
            f.write("#pragma once\n")
        for path, text in dict(files).items():
            os.makedirs(os.path.dirname(os.path.join(src, path)), exist_ok=True)
            with open(os.path.join(src, path), "w") as f:
                f.write(text)
        with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\nproject(probe NONE)\n"
                    "include(%s/cmake/zobrix.cmake)\n%s\n" % (SOURCE_DIR, body))
        run = subprocess.run([CMAKE, "-S", src, "-B", os.path.join(root, "build")],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             timeout=60)
        return run.returncode, run.stdout

    def test_missing_pieces_fail_the_configure(self):
        present = {"present/CMakeLists.txt": 'message(STATUS "present added")\n',
                   "present/a_test.cpp": "\n"}
        cases = [
            ("a listed subsystem folder that does not exist",
             "zobrix_add_subsystems(present missing)", "subsystem missing"),
            ("a subsystem folder without its CMakeLists.txt",
             "zobrix_add_subsystems(headers_only)", "subsystem headers_only"),
            ("a core library folder without code",
             "zobrix_folder_sources(S ${CMAKE_CURRENT_SOURCE_DIR}/headers_only)\n"
             "zobrix_core_library(headers_only ${S})", "library headers_only"),
            ("a tool library without code", "zobrix_library(writer)", "library writer"),
            ("a test whose source is missing",
             "zobrix_test(NAME t SOURCES present/a_test.cpp present/gone_test.cpp)",
             "missing source"),
            ("a test without sources", "zobrix_test(NAME t)", "no sources"),
            ("test helpers whose source is missing",
             "zobrix_test_support(NAME s SOURCES present/gone.cpp)", "missing source"),
            ("test helpers without sources", "zobrix_test_support(NAME s)", "no sources"),
        ]
        for what, body, message in cases:
            code, output = self.configure(body, present)
            self.assertNotEqual(code, 0, what + "\n" + output)
            self.assertIn("CMake Error", output, what)
            self.assertIn(message, output, what)

    def test_listed_subsystems_are_added(self):
        code, output = self.configure("zobrix_add_subsystems(present)",
                                      {"present/CMakeLists.txt": 'message(STATUS "present added")\n'})
        self.assertEqual(code, 0, output)
        self.assertIn("present added", output)


if __name__ == "__main__":
    SOURCE_DIR = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 1:
        CMAKE = sys.argv.pop(1)
    unittest.main()
