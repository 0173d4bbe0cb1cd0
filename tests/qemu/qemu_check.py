#!/usr/bin/env python3
"""Boots OVMF in QEMU (software emulation) with the fwsetup launcher as the
removable-media boot file of a FAT drive, next to fwsetup.fv: OVMF's boot
manager starts the launcher, which hands the firmware volume to OVMF's DXE
dispatcher, which starts the driver from it. The check then runs a list of
steps against the machine - waiting for text on the serial console,
pressing keys and typing through the QEMU monitor, taking screendumps and
checking them - and fails on the first step that does not come true.

  qemu_check.py --launcher build/efi/fwlaunch.efi --fv build/efi/fwsetup.fv
                [--step STEP ...] [--timeout SECONDS] [--keep DIR]

Steps (in order):
  wait:TEXT          the serial console shows TEXT (after the previous wait's match)
  absent:TEXT        the serial console has not shown TEXT so far
  key:NAME           press a key (QEMU key names: esc, ret, f2, down, ...)
  type:TEXT          type the text (\\n is Enter)
  screen             take a screendump and check it shows something
  screen:post        the same, and check that it shows the text POST screen
                     (the small logo's blue at the top left)
  screen:setup       screendumps until one shows the graphical setup's
                     advanced frame (the top bar's button strip and the help
                     line's icon)
  stop, cont         hold the virtual machine still, let it go on
  off                wait for the machine to power off
Without steps the check runs the standard scenario: the launcher publishes
the board's setup forms and reads the volume (and DEL is pressed), the driver's sign of life, the text POST
screen's sign-on on the serial console and its small logo on a screendump
taken with the machine held still, the driver's answer to DEL ("Entering
Setup..."), the launcher's report that the driver runs from the volume,
the graphical setup's advanced frame on a screendump, the Advanced tab
with OVMF's drivers' form sets, Escape and Enter on "Exit Without Saving",
Right and Enter on the front page (its button that leaves setup), then (the launcher returning to OVMF's boot manager,
which starts its shell) a key to skip the shell's start-up wait, the shell
prompt, a screendump, and "reset -s" typed to power the machine off.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

OVMF_DIRS = ["/usr/share/OVMF", "/usr/share/ovmf"]
DEFAULT_STEPS = [
    # The launcher's stand-in for the board's setup driver: the board's
    # forms published, their variables made on OVMF's fresh NVRAM.
    "wait:fwlaunch: the board's setup forms published (10 variables created)",
    "wait:fwlaunch: read \\EFI\\BOOT\\fwsetup.fv",
    # DEL, typed while the launcher reads the volume, waits in the keyboard
    # for the driver's first POST key poll.
    "key:delete",
    "wait:fwsetup 0.1.0: setup engine driver started",
    # The text POST screen: its sign-on line, then the machine held still
    # for a screendump of the small logo above it.
    "wait:Version 1.05.0300. Copyright (C) 2019",
    "stop",
    "screen:post",
    "cont",
    "wait:Entering Setup...",
    "wait:fwlaunch: Dispatch: Success",
    "wait:fwlaunch: running from the firmware volume: FvFile(A2E432B8-AB67-4F44-99E9-1ABA14A31156)",
    # The engine's boot flow enumerates OVMF's boot options and starts the
    # first one that boots (OVMF's front page is an application, not a boot
    # option, and the DVD drive has no medium): the shell comes up from
    # inside the boot flow, before it could return to the launcher.
    "wait:fwlaunch: running the boot flow",
    # DEL asked for setup: the graphical setup's advanced frame shows with
    # the board's pages; Right three times goes to the Advanced tab, which
    # lists OVMF's drivers' form sets as dynamic pages; Escape and Enter on "Exit Without Saving" discard and show
    # the front page, whose second button (Right, Enter) leaves setup, and the boot goes on.
    "screen:setup",
    "key:right",
    "key:right",
    "key:right",
    "screen",
    "key:esc",
    "key:ret",
    "key:right",
    "key:ret",
    "wait:UEFI Interactive Shell",
    "absent:fwlaunch: the boot flow returned",
    "wait:Press ",
    "key:esc",
    "wait:Shell>",
    "screen",
    "type:reset -s\n",
    "off",
]
KEY_NAMES = {" ": "spc", "-": "minus", ".": "dot", "/": "slash", "\\": "backslash", "\n": "ret",
             ":": "shift-semicolon", "_": "shift-minus", "=": "equal", ",": "comma"}


def qemu_command(code, vars_, esp, serial, monitor=None):
    """The machine every check runs: q35 under TCG with 256 MiB, OVMF's code
    and a copy of its variables as flash, the ESP folder as a FAT drive and
    the serial console into a file, without a display. With a monitor
    socket the machine has no network (the caller drives its keys and
    screendumps); without one the caller adds its own devices."""
    cmd = [
        "qemu-system-x86_64", "-machine", "q35,accel=tcg", "-m", "256",
        "-drive", f"if=pflash,format=raw,readonly=on,file={code}",
        "-drive", f"if=pflash,format=raw,file={vars_}",
        "-drive", f"format=raw,file=fat:rw:{esp}",
        # No boot menu wait of OVMF's own: straight to the boot options.
        "-boot", "menu=off,splash-time=0",
        "-serial", f"file:{serial}", "-display", "none", "-no-reboot",
    ]
    if monitor:
        cmd += ["-monitor", f"unix:{monitor},server,nowait", "-net", "none"]
    return cmd


class Machine:
    """The checks' machine (qemu_command) on a fresh copy of OVMF's
    variables, its serial log and monitor socket in `work`."""

    def __init__(self, code, vars_template, esp, work):
        self.vars = os.path.join(work, "vars.fd")
        shutil.copy(vars_template, self.vars)
        self.serial = os.path.join(work, "serial.log")
        self.monitor = os.path.join(work, "monitor.sock")
        for f in (self.serial, self.monitor):
            if os.path.exists(f):
                os.remove(f)
        self.process = subprocess.Popen(qemu_command(code, self.vars, esp, self.serial, self.monitor),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def serial_text(self):
        """The serial console's output so far, lines ended by "\\n"."""
        try:
            with open(self.serial, "rb") as f:
                return f.read().decode("utf-8", "replace").replace("\r", "")
        except FileNotFoundError:
            return ""

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def find_ovmf():
    for d in OVMF_DIRS:
        code = os.path.join(d, "OVMF_CODE_4M.fd")
        vars_ = os.path.join(d, "OVMF_VARS_4M.fd")
        if os.path.exists(code) and os.path.exists(vars_):
            return code, vars_
    sys.exit("qemu_check: OVMF firmware not found (Debian package ovmf)")


class Monitor:
    """The QEMU human monitor over a Unix socket."""

    def __init__(self, path, deadline):
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.05)
        self.sock.settimeout(10)
        self._read_until(b"(qemu)")

    def _read_until(self, marker):
        data = b""
        while marker not in data:
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            data += chunk
        return data

    def command(self, text):
        self.sock.sendall(text.encode() + b"\n")
        return self._read_until(b"(qemu)")


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    if parts[0] != b"P6":
        raise ValueError("not a binary PPM")
    width, height, maxval = int(parts[1]), int(parts[2]), int(parts[3])
    pixels = parts[4]
    if maxval != 255 or len(pixels) < width * height * 3:
        raise ValueError("truncated PPM")
    return width, height, pixels[:width * height * 3]


def check_post_screen(path):
    """The text POST screen: the small logo's blue in the top left quarter."""
    width, height, pixels = read_ppm(path)
    blue = 0
    for y in range(0, height // 2, 2):
        for x in range(0, width // 2, 2):
            o = (y * width + x) * 3
            r, b = pixels[o], pixels[o + 2]
            if b > 120 and b > r + 60:
                blue += 1
    if blue < 50:
        return f"no POST logo on the screen ({blue} blue pixels in its quarter)"
    return None


def near(pixel, rgb, tolerance=12):
    return all(abs(pixel[i] - rgb[i]) <= tolerance for i in range(3))


def check_setup_screen(path):
    """The graphical setup's advanced frame: the top bar's button strip
    (#3a3c40, 202,41 828x30 of 1024x768, scaled) behind the buttons' white
    texts, and the help icon's cyan at 11,599 (26x26)."""
    width, height, pixels = read_ppm(path)
    sx, sy = width / 1024, height / 768

    def share(x, y, w, h, rgb):
        hits = total = 0
        for yy in range(int(y * sy), int((y + h) * sy), 2):
            for xx in range(int(x * sx), min(width, int((x + w) * sx)), 2):
                o = (yy * width + xx) * 3
                total += 1
                hits += near(pixels[o:o + 3], rgb)
        return hits / max(total, 1)

    strip = share(210, 41, 800, 30, (0x3A, 0x3C, 0x40))
    icon = share(11, 599, 26, 26, (0x1C, 0xEC, 0xFE))
    if strip < 0.3 or icon < 0.25:
        return f"not the advanced frame ({strip:.0%} of the button strip, {icon:.0%} of the help icon)"
    return None


def wait_for_setup_screen(mon, qemu, work, prefix, deadline):
    """Screendumps (prefix-N.ppm in work) until one shows the graphical
    setup (it comes up after the boot flow has started), the machine ends
    or the deadline passes. Returns the last failure (None once the setup
    showed) and the number of screendumps taken."""
    tries = 0
    while True:
        tries += 1
        shot = os.path.join(work, f"{prefix}-{tries}.ppm")
        mon.command(f"screendump {shot}")
        time.sleep(0.5)
        try:
            failure = check_setup_screen(shot)
        except (OSError, ValueError) as e:
            failure = f"screendump {shot}: {e}"
        if not failure or qemu.poll() is not None or time.time() > deadline:
            return failure, tries
        time.sleep(0.5)


def check_screen(path):
    """The screen shows something: text or pictures on a background."""
    width, height, pixels = read_ppm(path)
    background = pixels[0:3]
    lit = sum(1 for i in range(0, len(pixels), 3 * 7) if pixels[i:i + 3] != background)
    share = lit / (len(pixels) / (3 * 7))
    if width < 640 or height < 480:
        return f"the screen is {width}x{height}"
    if share < 0.001:
        return f"the screen is blank ({width}x{height})"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--launcher", required=True)
    ap.add_argument("--fv", required=True)
    ap.add_argument("--step", action="append", default=[])
    ap.add_argument("--timeout", type=int, default=120, help="seconds for the whole run")
    ap.add_argument("--keep", help="keep the work folder (serial log, screendumps) here")
    args = ap.parse_args()
    steps = args.step or DEFAULT_STEPS

    code, vars_template = find_ovmf()
    work = args.keep or tempfile.mkdtemp(prefix="fwsetup-qemu-")
    os.makedirs(work, exist_ok=True)
    esp = os.path.join(work, "esp")
    shutil.rmtree(esp, ignore_errors=True)
    boot = os.path.join(esp, "EFI", "BOOT")
    os.makedirs(boot)
    shutil.copy(args.launcher, os.path.join(boot, "BOOTX64.EFI"))
    shutil.copy(args.fv, os.path.join(boot, "fwsetup.fv"))
    start = time.time()
    deadline = start + args.timeout
    machine = Machine(code, vars_template, esp, work)
    qemu, monitor, vars_, serial_text = machine.process, machine.monitor, machine.vars, machine.serial_text

    failure = None
    screens = 0
    position = 0
    try:
        mon = Monitor(monitor, deadline)
        for step in steps:
            kind, _, value = step.partition(":")
            if kind == "wait":
                while True:
                    found = serial_text().find(value, position)
                    if found >= 0:
                        position = found + len(value)
                        break
                    if qemu.poll() is not None or time.time() > deadline:
                        failure = f"not on the serial console: {value!r}"
                        break
                    time.sleep(0.01)
            elif kind == "absent":
                if value in serial_text():
                    failure = f"on the serial console, and should not be: {value!r}"
            elif kind == "key":
                mon.command(f"sendkey {value}")
            elif kind == "type":
                for ch in value.replace("\\n", "\n"):
                    name = KEY_NAMES.get(ch, ch.lower() if ch.isalnum() else None)
                    if name is None:
                        failure = f"cannot type {ch!r}"
                        break
                    if ch.isupper():
                        name = "shift-" + name
                    mon.command(f"sendkey {name}")
                    time.sleep(0.05)
            elif kind == "screen" and value == "setup":
                failure, tries = wait_for_setup_screen(mon, qemu, work, f"screen-{screens + 1}", deadline)
                screens += tries
            elif kind == "screen":
                screens += 1
                shot = os.path.join(work, f"screen-{screens}.ppm")
                mon.command(f"screendump {shot}")
                for _ in range(50):
                    if os.path.exists(shot) and os.path.getsize(shot) > 0:
                        break
                    time.sleep(0.1)
                time.sleep(0.2)
                try:
                    failure = check_screen(shot)
                    if not failure and value == "post":
                        failure = check_post_screen(shot)
                except (OSError, ValueError) as e:
                    failure = f"screendump {shot}: {e}"
            elif kind == "stop":
                mon.command("stop")
            elif kind == "cont":
                mon.command("cont")
            elif kind == "off":
                try:
                    qemu.wait(timeout=max(1, deadline - time.time()))
                except subprocess.TimeoutExpired:
                    failure = "the machine did not power off"
            else:
                failure = f"unknown step {step!r}"
            if failure:
                failure = f"step {step!r}: {failure}"
                break
    except OSError as e:
        failure = f"the QEMU monitor: {e}"
    finally:
        machine.stop()
    if failure:
        print(serial_text()[-4000:], file=sys.stderr)
        err = qemu.stderr.read().decode("utf-8", "replace") if qemu.stderr else ""
        if err:
            print(err[-2000:], file=sys.stderr)
        print(f"qemu_check: {failure}", file=sys.stderr)
        sys.exit(1)
    print(f"qemu_check: OVMF dispatched the driver from fwsetup.fv ({time.time() - start:.1f} s, "
          f"{len(steps)} steps)")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
