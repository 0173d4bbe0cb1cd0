#!/usr/bin/env python3
"""Checks that every compile line of a build carries the given flags, so a
flag set in CMake that never reaches the compiler fails the build instead
of going unnoticed. For an optimisation flag (-O...), the flag must also
be the last -O of the line, since the compiler obeys the last one.

  check_compile_flags.py COMPILE_COMMANDS_JSON FLAG...
"""
import json
import shlex
import sys


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: check_compile_flags.py COMPILE_COMMANDS_JSON FLAG...")
    path, wanted = sys.argv[1], sys.argv[2:]
    with open(path) as f:
        entries = json.load(f)
    if not entries:
        sys.exit(f"check_compile_flags: {path}: no compile lines")
    bad = []
    for entry in entries:
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        last_opt = next((a for a in reversed(args) if a.startswith("-O")), None)
        for flag in wanted:
            if flag not in args or (flag.startswith("-O") and last_opt != flag):
                bad.append(f"{entry['file']}: {flag} missing" +
                           (f" (the line optimises with {last_opt})" if last_opt and flag.startswith("-O") else ""))
    if bad:
        print(f"check_compile_flags: {path}: {len(bad)} compile line(s) without the build's flags:",
              file=sys.stderr)
        for line in bad[:20]:
            print("  " + line, file=sys.stderr)
        sys.exit(1)
    print(f"check_compile_flags: {len(entries)} compile lines carry {' '.join(wanted)}")


if __name__ == "__main__":
    main()
