#!/usr/bin/env python3
"""Boots OVMF in QEMU with the 2D kit's check application (gfxcheck.efi)
as the removable-media boot file of a FAT drive that also holds a PNG
(check.png, four coloured quarters, written here). The application draws
a panel, a line of TrueType text and the picture through the kit; the
check waits for its word on the serial console, takes a screendump and
finds the panel, the text's dark pixels on it and the picture's four
colours where they were drawn.

  gfx_check.py --app build/efi/gfxcheck.efi [--timeout SECONDS] [--keep DIR]
"""
import argparse
import os
import shutil
import struct
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qemu_check import Machine, Monitor, find_ovmf, read_ppm  # noqa: E402

QUARTERS = [(220, 40, 40), (40, 200, 60), (40, 70, 220), (230, 210, 40)]


def write_png(path, width, height):
    rows = b""
    for y in range(height):
        row = b"\0"
        for x in range(width):
            row += bytes(QUARTERS[(y >= height // 2) * 2 + (x >= width // 2)]) + b"\xff"
        rows += row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def check(path):
    width, height, px = read_ppm(path)
    if (width, height) != (1024, 768):
        return f"the screen is {width}x{height}, not 1024x768"

    def at(x, y):
        o = (y * width + x) * 3
        return px[o], px[o + 1], px[o + 2]
    if at(60, 60) != (0xE8, 0xE8, 0xF0):
        return f"no panel at (60, 60): {at(60, 60)}"
    dark = sum(1 for y in range(90, 160) for x in range(72, 700, 2) if max(at(x, y)) < 100)
    if dark < 400:
        return f"no text on the panel ({dark} dark pixels)"
    # The picture: 320 x 240 at (40, 260), a colour per quarter.
    for i, (x, y) in enumerate([(120, 320), (280, 320), (120, 440), (280, 440)]):
        got = at(x, y)
        if any(abs(a - b) > 8 for a, b in zip(got, QUARTERS[i])):
            return f"the picture's quarter {i} at ({x}, {y}) is {got}, not {QUARTERS[i]}"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--timeout", type=int, default=90)
    ap.add_argument("--keep")
    args = ap.parse_args()
    code, vars_template = find_ovmf()
    work = args.keep or tempfile.mkdtemp(prefix="fwsetup-gfx-")
    os.makedirs(work, exist_ok=True)
    esp = os.path.join(work, "esp")
    shutil.rmtree(esp, ignore_errors=True)
    boot = os.path.join(esp, "EFI", "BOOT")
    os.makedirs(boot)
    shutil.copy(args.app, os.path.join(boot, "BOOTX64.EFI"))
    # The file port's own volume: the root of the drive the application
    # was loaded from.
    write_png(os.path.join(esp, "check.png"), 64, 48)
    start = time.time()
    deadline = start + args.timeout
    machine = Machine(code, vars_template, esp, work)
    qemu, monitor, vars_, serial_text = machine.process, machine.monitor, machine.vars, machine.serial_text
    failure = None
    try:
        mon = Monitor(monitor, deadline)
        while "gfxcheck: " not in serial_text():
            if qemu.poll() is not None or time.time() > deadline:
                failure = "the application said nothing on the serial console"
                break
            time.sleep(0.05)
        if not failure and "gfxcheck: drawn" not in serial_text():
            time.sleep(0.5)
            if "gfxcheck: drawn" not in serial_text():
                failure = "the application did not draw: " + serial_text()[-300:]
        if not failure:
            mon.command("stop")
            shot = os.path.join(work, "screen.ppm")
            mon.command(f"screendump {shot}")
            for _ in range(50):
                if os.path.exists(shot) and os.path.getsize(shot) > 0:
                    break
                time.sleep(0.1)
            time.sleep(0.2)
            failure = check(shot)
    except OSError as e:
        failure = f"the QEMU monitor: {e}"
    finally:
        machine.stop()
    if failure:
        print(serial_text()[-2000:], file=sys.stderr)
        print(f"gfx_check: {failure}", file=sys.stderr)
        sys.exit(1)
    print(f"gfx_check: the kit drew text and a PNG in OVMF ({time.time() - start:.1f} s)")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
