#!/usr/bin/env python3
"""The tidy run's choice of files it may pass over: a file is read by
clang-tidy whenever it holds something the ownership checks report.

Usage: test_run_tidy.py <path of scripts/run-tidy>
"""

import importlib.machinery
import importlib.util
import os
import sys
import tempfile
import unittest

TIDY = None


def load_tidy(path):
    loader = importlib.machinery.SourceFileLoader("run_tidy", path)
    spec = importlib.util.spec_from_loader("run_tidy", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


CASES = [
    # (source, whether the checks may find something in it)
    ("int* p = new int(1);", True),
    ("delete p;", True),
    ("std::FILE* f = std::fopen(name, \"rb\");", True),
    ("fclose (f);", True),
    ("char* b = static_cast<char*>(malloc(8));", True),
    ("void* q = realloc(p, 16);", True),
    ("free(p);", True),
    ("FILE* t = tmpfile();", True),
    ("auto s = std::make_unique<int>(1);", False),
    ("// the free space left on the card", False),
    ("int renew = 0; bool newer = freed;", False),
]


class Allocates(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as root:
            hasher = TIDY.Hasher()
            for i, (source, expected) in enumerate(CASES):
                path = os.path.join(root, "f%d.cpp" % i)
                with open(path, "w") as f:
                    f.write("void f() {\n    %s\n}\n" % source)
                with self.subTest(source=source):
                    self.assertEqual(hasher.allocates(path), expected)

    def test_unreadable_file_is_read_by_the_checks(self):
        self.assertTrue(TIDY.Hasher().allocates("/nonexistent/x.cpp"))


if __name__ == "__main__":
    TIDY = load_tidy(sys.argv[1])
    unittest.main(argv=sys.argv[:1])
