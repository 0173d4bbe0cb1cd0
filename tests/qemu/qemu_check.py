#!/usr/bin/env python3
"""Boots OVMF in QEMU (software emulation), loads the fwsetup driver image
from a FAT drive with the UEFI shell, and checks what the firmware printed
on the serial console.

  qemu_check.py --image build/efi/fwsetup.efi --expect TEXT [--expect TEXT ...]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

OVMF_DIRS = ["/usr/share/OVMF", "/usr/share/ovmf"]


def find_ovmf():
    for d in OVMF_DIRS:
        code = os.path.join(d, "OVMF_CODE_4M.fd")
        vars_ = os.path.join(d, "OVMF_VARS_4M.fd")
        if os.path.exists(code) and os.path.exists(vars_):
            return code, vars_
    sys.exit("qemu_check: OVMF firmware not found (Debian package ovmf)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--image", required=True)
    ap.add_argument("--expect", action="append", default=[])
    ap.add_argument("--timeout", type=int, default=180)
    ap.add_argument("--keep", help="keep the work folder here")
    args = ap.parse_args()

    code, vars_template = find_ovmf()
    work = args.keep or tempfile.mkdtemp(prefix="fwsetup-qemu-")
    esp = os.path.join(work, "esp")
    os.makedirs(esp, exist_ok=True)
    shutil.copy(args.image, os.path.join(esp, "fwsetup.efi"))
    # The shell runs this after its start-up delay: load the driver (which
    # starts it), then power off.
    with open(os.path.join(esp, "startup.nsh"), "w", newline="\r\n") as f:
        f.write("fs0:\nload fwsetup.efi\nreset -s\n")
    vars_ = os.path.join(work, "vars.fd")
    shutil.copy(vars_template, vars_)
    serial = os.path.join(work, "serial.log")
    cmd = [
        "qemu-system-x86_64", "-machine", "q35,accel=tcg", "-m", "256",
        "-drive", f"if=pflash,format=raw,readonly=on,file={code}",
        "-drive", f"if=pflash,format=raw,file={vars_}",
        "-drive", f"format=raw,file=fat:rw:{esp}",
        "-serial", f"file:{serial}", "-display", "none", "-net", "none", "-no-reboot",
    ]
    start = time.time()
    try:
        subprocess.run(cmd, timeout=args.timeout, check=False)
    except subprocess.TimeoutExpired:
        print(f"qemu_check: QEMU did not power off within {args.timeout} s", file=sys.stderr)
    text = open(serial, "rb").read().decode("utf-8", "replace").replace("\r", "")
    missing = [e for e in args.expect if e not in text]
    if missing:
        print(text[-4000:], file=sys.stderr)
        for e in missing:
            print(f"qemu_check: not on the serial console: {e!r}", file=sys.stderr)
        sys.exit(1)
    print(f"qemu_check: OVMF ran the driver ({time.time() - start:.1f} s); found {len(args.expect)} line(s)")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
