#!/usr/bin/env python3
"""Boots OVMF in QEMU with the launcher, fwsetup.fv and the checks' test
driver (testdriver.efi, in the launcher's drivers folder, started by the
launcher before it hands the volume on), and runs one scenario against
the machine, as qemu_check.py does: serial-console waits, keys through
the QEMU monitor, screendumps.

  qemu_driver_check.py --launcher build/efi/fwlaunch.efi --fv build/efi/fwsetup.fv
                       --driver build/efi/testdriver.efi --scenario forms|password
                       [--timeout SECONDS] [--keep DIR]

forms: OVMF's own Form Browser 2 is replaced by the engine's (the test
driver reports the image every instance's SendForm lies in, before and
after the engine starts); the engine parses the test driver's form set
(its debug record: two pages and their controls) and binds its built-in
pages to the board's setup forms that the launcher publishes, reads its store
through the driver's Config Access, and reports
the driver's health, controller and message; from the shell a second
copy of the driver calls SendForm over the first copy's form set: the
engine's browser shows the graphical setup (its advanced frame, left by
Escape, Enter and the front page's leave button)
and answers.

password: the test driver stores a setup (administrator) password
record, hashed as the engine stores it, before the engine starts; DEL at
POST asks for setup, and the engine's password prompt shows (screendump:
the prompt's box); a wrong password typed through the QEMU keyboard is
refused (the prompt stays, "Invalid Password" shown), the right one
enters setup and the boot goes on to the shell; the machine's NVRAM
never holds the password as text.
"""
import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qemu_check import KEY_NAMES, Machine, Monitor, find_ovmf, read_ppm, wait_for_setup_screen  # noqa: E402

ENGINE_FILE = "A2E432B8-AB67-4F44-99E9-1ABA14A31156"
OVMF_BROWSER_FILE = "EBF342FE-B1D3-4EF8-957C-8048606FF671"
FORM_SET = "6e3a0f52-9c1b-4b7d-8e24-d15a7c0b3f91"
BOARD_FORM_SET = "7b59104a-c00d-4158-87ff-f04d6396a915"
PASSWORD_GUID = "C811FA38-42C8-4579-A9BB-60E94EDDFB34"
PASSWORD = "Osprey7"

FORMS_STEPS = [
    "wait:fwlaunch: started the driver \\EFI\\BOOT\\drivers\\testdriver.efi",
    "seen:testdriver: status codes: listening through the firmware's router: EFI_SUCCESS",
    "seen:testdriver: Form Browser 2 at start: 1 instance(s)",
    "seen:testdriver: form set " + FORM_SET + " published: EFI_SUCCESS",
    "seen:testdriver: Driver Health installed: EFI_SUCCESS",
    "wait:fwlaunch: read \\EFI\\BOOT\\fwsetup.fv",
    "seen:testdriver: Form Browser 2: SendForm in the image of FvFile(" + OVMF_BROWSER_FILE + ")",
    "wait:fwsetup 0.1.0: setup engine driver started",
    "wait:fwlaunch: running the boot flow",
    # When the engine boots the shell, OVMF's browser is gone: one
    # instance, in the engine's image.
    "wait:testdriver: Form Browser 2 at ready to boot: 1 instance(s)",
    # The board's setup form set, which the launcher publishes, binds the
    # engine's built-in pages.
    "seen:fwlaunch: the board's setup forms published (10 variables created)",
    "seen:testdriver: debug: fwsetup: forms: form set " + BOARD_FORM_SET + " class 1 subclass 0: bound to the built-in pages",
    "wait:testdriver: Form Browser 2: SendForm in the image of FvFile(" + ENGINE_FILE + ")",
    "wait:UEFI Interactive Shell",
    "wait:Press ",
    "key:esc",
    "wait:Shell>",
    # A second copy of the driver calls SendForm over the first one's form
    # set: the engine parses it and reports it with the driver's health.
    "type:load fs0:\\EFI\\BOOT\\drivers\\testdriver.efi\\n",
    "wait:testdriver: Form Browser 2 now: 1 instance(s)",
    "wait:testdriver: Form Browser 2: SendForm in the image of FvFile(" + ENGINE_FILE + ")",
    "wait:testdriver: debug: fwsetup: SendForm: 1 of 1 handles carry forms",
    "wait:testdriver: debug: fwsetup: forms: form set " + FORM_SET + " class 0 subclass 0: parsed, 2 pages, 7 controls",
    "wait:testdriver: Config Access: ExtractConfig: EFI_SUCCESS",
    # SendForm shows the graphical setup: its advanced frame, left by Escape
    # and Enter on "Exit Without Saving" and the front page's leave button.
    "setup",
    "wait:testdriver: debug: fwsetup: driver health: QEMU Test Driver     Configuration Required",
    "wait:testdriver: debug: fwsetup: driver health:   Test Controller     Configuration Required",
    "wait:testdriver: debug: fwsetup: driver health:     The test controller needs its level set.",
    "wait:testdriver: SendForm over the test form set: EFI_SUCCESS, action request 0",
    "wait:testdriver: SendForm without handles: EFI_INVALID_PARAMETER",
    "wait:Shell>",
    "type:reset -s\\n",
    "off",
]

PASSWORD_STEPS = [
    "wait:testdriver: variable " + PASSWORD_GUID.lower() + " set from testdriver.vars (81 bytes): EFI_SUCCESS",
    "wait:fwlaunch: read \\EFI\\BOOT\\fwsetup.fv",
    "key:delete",
    "wait:Entering Setup...",
    # The prompt opens (its progress code) and waits for keys.
    "wait:testdriver: status code: progress 0x03051006",
    "sleep:1",
    "screen:prompt",
    "type:Wrong1\\n",
    "sleep:3",
    "screen:invalid",
    "absent:UEFI Interactive Shell",
    "key:ret",
    "type:" + PASSWORD + "\\n",
    # The right password opens the graphical setup; Escape, Enter and the
    # front page's leave button leave it.
    "setup",
    "wait:UEFI Interactive Shell",
    "absent:testdriver: status code: error 0x03051001",
    "wait:Press ",
    "key:esc",
    "wait:Shell>",
    "type:reset -s\\n",
    "off",
]


def password_field(text, salt):
    """A password field as the engine stores it: marker, salt, the first 28
    bytes of PBKDF2-HMAC-SHA-256 over the case-folded UTF-16LE text."""
    folded = text[:20].upper().encode("utf-16-le")
    digest = hashlib.pbkdf2_hmac("sha256", folded, salt, 10000, 28)
    return b"\xa7PK\x01" + salt + digest


def variables_file(records):
    """testdriver.vars: GUID, attributes, name length, UTF-16 name, size, data."""
    out = b""
    for guid, name, attributes, data in records:
        out += uuid.UUID(guid).bytes_le + struct.pack("<IH", attributes, len(name))
        out += name.encode("utf-16-le") + struct.pack("<I", len(data)) + data
    return out


def box_share(path):
    """The share of the middle third of the screen in the text popups'
    blue (the password prompt's box), and the screen's size."""
    width, height, px = read_ppm(path)
    blue = total = 0
    for y in range(height // 3, 2 * height // 3, 3):
        for x in range(width // 3, 2 * width // 3, 3):
            o = (y * width + x) * 3
            r, g, b = px[o], px[o + 1], px[o + 2]
            total += 1
            if b > 120 and r < 80 and g < 80:
                blue += 1
    return blue / total, (width, height)


def check_prompt(path):
    share, size = box_share(path)
    if share < 0.05:
        return f"no password prompt box on the screen ({share:.3f} of its middle in the box's blue, {size})"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--launcher", required=True)
    ap.add_argument("--fv", required=True)
    ap.add_argument("--driver", required=True)
    ap.add_argument("--scenario", choices=["forms", "password"], required=True)
    ap.add_argument("--timeout", type=int, default=120)
    ap.add_argument("--keep")
    args = ap.parse_args()
    steps = FORMS_STEPS if args.scenario == "forms" else PASSWORD_STEPS

    code, vars_template = find_ovmf()
    work = args.keep or tempfile.mkdtemp(prefix="fwsetup-driver-")
    os.makedirs(work, exist_ok=True)
    esp = os.path.join(work, "esp")
    shutil.rmtree(esp, ignore_errors=True)
    boot = os.path.join(esp, "EFI", "BOOT")
    drivers = os.path.join(boot, "drivers")
    os.makedirs(drivers)
    shutil.copy(args.launcher, os.path.join(boot, "BOOTX64.EFI"))
    shutil.copy(args.fv, os.path.join(boot, "fwsetup.fv"))
    shutil.copy(args.driver, os.path.join(drivers, "testdriver.efi"))
    if args.scenario == "password":
        record = bytes(40) + password_field(PASSWORD, os.urandom(8)) + b"\0"
        with open(os.path.join(drivers, "testdriver.vars"), "wb") as f:
            f.write(variables_file([(PASSWORD_GUID, "ORLQVSSetup", 3, record)]))
    start = time.time()
    deadline = start + args.timeout
    machine = Machine(code, vars_template, esp, work)
    qemu, monitor, vars_, serial_text = machine.process, machine.monitor, machine.vars, machine.serial_text

    failure = None
    position = 0
    screens = {}
    try:
        mon = Monitor(monitor, deadline)
        for step in steps:
            kind, _, value = step.partition(":")
            if kind in ("wait", "seen"):
                # wait: after the previous wait's match; seen: anywhere so far.
                while True:
                    text = serial_text()
                    found = text.find(value, position if kind == "wait" else 0)
                    if found >= 0:
                        if kind == "wait":
                            position = found + len(value)
                        break
                    if qemu.poll() is not None or time.time() > deadline:
                        failure = f"not on the serial console: {value!r}"
                        break
                    time.sleep(0.01)
            elif kind == "absent":
                if value in serial_text():
                    failure = f"on the serial console, and should not be: {value!r}"
            elif kind == "sleep":
                time.sleep(float(value))
            elif kind == "key":
                mon.command(f"sendkey {value}")
            elif kind == "type":
                for ch in value.replace("\\n", "\n"):
                    name = KEY_NAMES.get(ch, ch.lower() if ch.isalnum() else None)
                    if ch.isupper():
                        name = "shift-" + name
                    mon.command(f"sendkey {name}")
                    time.sleep(0.05)
            elif kind == "setup":
                # The graphical setup's advanced frame (retried
                # screendumps), then Escape and Enter on "Exit Without
                # Saving" (discard: the front page), and Right and Enter
                # on the front page's button that leaves setup.
                failure, _ = wait_for_setup_screen(mon, qemu, work, "screen-setup", deadline)
                if not failure:
                    for key in ("esc", "ret", "right", "ret"):
                        mon.command(f"sendkey {key}")
                        time.sleep(0.5)
            elif kind == "screen":
                shot = os.path.join(work, f"screen-{value}.ppm")
                mon.command(f"screendump {shot}")
                for _ in range(50):
                    if os.path.exists(shot) and os.path.getsize(shot) > 0:
                        break
                    time.sleep(0.1)
                time.sleep(0.2)
                try:
                    failure = check_prompt(shot)
                    screens[value] = shot
                except (OSError, ValueError) as e:
                    failure = f"screendump {shot}: {e}"
            elif kind == "off":
                try:
                    qemu.wait(timeout=max(1, deadline - time.time()))
                except subprocess.TimeoutExpired:
                    failure = "the machine did not power off"
            if failure:
                failure = f"step {step!r}: {failure}"
                break
        if not failure and args.scenario == "password":
            # The machine's NVRAM never holds the password as text.
            with open(vars_, "rb") as f:
                nvram = f.read()
            for form in (PASSWORD, PASSWORD.upper()):
                if form.encode() in nvram or form.encode("utf-16-le") in nvram:
                    failure = f"the NVRAM holds the password as text ({form!r})"
        if not failure and {"prompt", "invalid"} <= screens.keys():
            # The refusal changed the prompt's input line.
            if read_ppm(screens["prompt"])[2] == read_ppm(screens["invalid"])[2]:
                failure = "the prompt did not change after a wrong password"
    except OSError as e:
        failure = f"the QEMU monitor: {e}"
    finally:
        machine.stop()
    if failure:
        print(serial_text()[-4000:], file=sys.stderr)
        print(f"qemu_driver_check: {args.scenario}: {failure}", file=sys.stderr)
        sys.exit(1)
    print(f"qemu_driver_check: {args.scenario}: {len(steps)} steps ({time.time() - start:.1f} s)")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
