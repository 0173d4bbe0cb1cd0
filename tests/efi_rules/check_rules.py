#!/usr/bin/env python3
"""Checks that the EFI build refuses what firmware code must not do: each
snippet below is compiled and linked as a product file of the EFI image
would be, and must fail; a well-behaved file must pass."""
import json
import os
import subprocess
import sys
import tempfile

SNIPPETS = {
    "standard container": "#include <vector>\nint f() { std::vector<int> v; return (int)v.size(); }\n",
    "string stream": "#include <sstream>\nint f() { return 0; }\n",
    "exception": "int f(int x) { if (x) throw 1; return 0; }\n",
    "RTTI": "struct A { virtual ~A(); }; struct B : A {};\nbool f(A* a) { return dynamic_cast<B*>(a) != nullptr; }\n",
    "C library call": "extern \"C\" void* malloc(unsigned long long);\nvoid* f() { return malloc(4); }\n",
    "operating-system call": "extern \"C\" int open(const char*, int);\nint f() { return open(\"/etc/passwd\", 0); }\n",
    "global constructor": "struct S { S(); int v; };\nS s;\n",
    "static with an exit-time destructor": "struct S { ~S(); int v; };\nS::~S() {}\nS& f() { static S s; return s; }\n",
}
GOOD = "#include <cstdint>\n#include <cstddef>\n#include <limits>\n#include <initializer_list>\n#include <type_traits>\n#include <utility>\n#include <new>\n" \
       "static_assert(std::is_same_v<std::uint32_t, unsigned int>);\nint f() { int a = 1, b = 2; std::swap(a, b); return a; }\n"


def build(source, work, cfg):
    cpp = os.path.join(work, "t.cpp")
    obj = os.path.join(work, "t.obj")
    efi = os.path.join(work, "t.efi")
    with open(cpp, "w") as f:
        f.write(source)
        f.write('\nextern "C" unsigned long long __attribute__((ms_abi)) Entry(void*, void*) { return 0; }\n')
        f.write("int* keep = nullptr;\n")
    cc = subprocess.run([cfg["clang"], "--target=x86_64-unknown-windows", "-std=c++20", "-O2",
                         *cfg["flags"], "-isystem", cfg["include"], "-c", cpp, "-o", obj],
                        capture_output=True, text=True)
    if cc.returncode != 0:
        return False, cc.stderr.strip().splitlines()[0] if cc.stderr else "compile failed"
    ld = subprocess.run([cfg["lld_link"], *cfg["link_flags"], "/entry:Entry", "/out:" + efi, obj],
                        capture_output=True, text=True)
    if ld.returncode != 0:
        return False, (ld.stdout + ld.stderr).strip().splitlines()[0]
    return True, ""


def main():
    cfg = json.load(open(sys.argv[1]))
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        ok, why = build(GOOD, work, cfg)
        if not ok:
            print(f"check_rules: a well-behaved file failed the EFI build: {why}")
            failures += 1
        for name, source in SNIPPETS.items():
            ok, why = build(source, work, cfg)
            if ok:
                print(f"check_rules: the EFI build accepted a {name}")
                failures += 1
            else:
                print(f"check_rules: {name}: refused ({why[:100]})")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
