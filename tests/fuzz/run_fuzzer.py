#!/usr/bin/env python3
"""Runs a libFuzzer target for CTest.

  run_fuzzer.py replay FUZZER DIR...
      runs every file of the corpus directories once (no fuzzing);
  run_fuzzer.py fuzz FUZZER --runs N [--dict FILE] [--max-len N] [--findings DIR] DIR...
      fuzzes from the corpus directories for N runs with a fixed seed, new
      inputs going to a scratch directory (the corpora are not changed);
      a crash's input is kept in the findings directory.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def corpus_files(dirs):
    files = []
    for d in dirs:
        for name in sorted(os.listdir(d)):
            path = os.path.join(d, name)
            if os.path.isfile(path) and not name.startswith(".") and name != "README.md":
                files.append(path)
    return files


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["replay", "fuzz"])
    ap.add_argument("fuzzer")
    ap.add_argument("dirs", nargs="+")
    ap.add_argument("--runs", type=int, default=10000)
    ap.add_argument("--dict")
    ap.add_argument("--max-len", type=int, default=4096)
    ap.add_argument("--findings")
    a = ap.parse_args()

    if a.mode == "replay":
        files = corpus_files(a.dirs)
        if not files:
            print("run_fuzzer: no inputs in", " ".join(a.dirs))
            return 0
        # A fuzzer given files runs each once and stops at the first fault.
        r = subprocess.run([a.fuzzer, "-timeout=10", *files])
        print(f"run_fuzzer: replayed {len(files)} inputs: {'ok' if r.returncode == 0 else 'FAILED'}")
        return r.returncode

    with tempfile.TemporaryDirectory(prefix="fwsetup-fuzz-") as work:
        scratch = os.path.join(work, "corpus")
        artifacts = os.path.join(work, "artifacts")
        os.makedirs(scratch)
        os.makedirs(artifacts)
        cmd = [a.fuzzer, "-seed=1", f"-runs={a.runs}", f"-max_len={a.max_len}", "-timeout=10",
               "-print_final_stats=1", f"-artifact_prefix={artifacts}/"]
        if a.dict:
            cmd.append(f"-dict={a.dict}")
        r = subprocess.run(cmd + [scratch, *a.dirs])
        found = os.listdir(artifacts)
        if found and a.findings:
            os.makedirs(a.findings, exist_ok=True)
            for name in found:
                shutil.copy(os.path.join(artifacts, name), a.findings)
                print("run_fuzzer: finding kept as", os.path.join(a.findings, name))
        return r.returncode


if __name__ == "__main__":
    sys.exit(main())
