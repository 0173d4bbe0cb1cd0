#!/usr/bin/env python3
"""The compile-line check of the EFI build: a flag missing from a line, or
overridden by a later -O, fails it; lines that carry the flags pass."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("FWSETUP_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(SOURCE, "tools", "check_compile_flags.py")


def check(entries, *flags):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(entries, f)
    try:
        return subprocess.run([sys.executable, CHECK, f.name, *flags], capture_output=True, text=True)
    finally:
        os.unlink(f.name)


def line(command, file="a.cpp"):
    return {"directory": "/", "command": command, "file": file}


class CheckCompileFlags(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("every line optimised", [line("clang++ -O2 -ffreestanding -c a.cpp"),
                                      {"directory": "/", "arguments": ["clang++", "-O2", "-ffreestanding"],
                                       "file": "b.cpp"}], 0),
            ("a line without the -O", [line("clang++ -O2 -ffreestanding -c a.cpp"),
                                       line("clang++ -ffreestanding -c b.cpp", "b.cpp")], 1),
            ("a later -O wins", [line("clang++ -O2 -ffreestanding -O0 -c a.cpp")], 1),
            ("another flag missing", [line("clang++ -O2 -c a.cpp")], 1),
            ("no lines at all", [], 1),
        ]
        for what, entries, code in cases:
            with self.subTest(what):
                run = check(entries, "-O2", "-ffreestanding")
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                if code:
                    self.assertIn("check_compile_flags", run.stderr)


if __name__ == "__main__":
    unittest.main()
