#!/usr/bin/env python3
"""Runs the network client on OVMF's own network stack: QEMU (software
emulation) boots OVMF with netcheck.efi as the removable-media boot file
and a virtio NIC on a tap device in a fresh network namespace, where
dnsmasq serves DHCP and DNS (update.tarn.test) and a small HTTP server
listens on port 80, and pppoe-server offers PPPoE. netcheck.efi unpacks a
built-in archive (the download's ZIP reader and DEFLATE decoder), brings
the link up by DHCP, resolves the name, connects and closes the TCP
connection, gets a PPPoE session by discovery, and powers off; the check
reads its report on the serial console.

  qemu_net_check.py --netcheck build/efi/netcheck.efi [--timeout SECONDS] [--keep DIR]

Needs root (the namespace and the tap device); without it the check says
so and passes as skipped.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qemu_check import find_ovmf, qemu_command  # noqa: E402

EXPECT = [
    r"netcheck: unzip EFI_SUCCESS, 5681 bytes, CRC-32 equals the firmware's",
    r"netcheck: DHCP handles [1-9]",
    r"netcheck: DHCP EFI_SUCCESS",
    r"netcheck: lease 10\.78\.0\.(\d+) mask 255\.255\.255\.0 router 10\.78\.0\.1 dns 10\.78\.0\.1",
    r"netcheck: resolved update\.tarn\.test 10\.78\.0\.1 \(EFI_SUCCESS\)",
    r"netcheck: TCP connect EFI_SUCCESS",
    r"netcheck: TCP close EFI_SUCCESS",
    r"netcheck: PPPoE handles [1-9]",
    r"netcheck: PPPoE init EFI_SUCCESS",
    r"netcheck: PPPoE discovery EFI_SUCCESS ac tarn-qemu-ac",
    r"netcheck: PPPoE stop EFI_SUCCESS",
    r"netcheck: done EFI_SUCCESS",
]


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--netcheck", required=True)
    ap.add_argument("--timeout", type=int, default=120)
    ap.add_argument("--keep")
    a = ap.parse_args()
    if os.geteuid() != 0:
        print("qemu_net_check: skipped (needs root for the network namespace)")
        return 0
    code, vars_template = find_ovmf()
    work = a.keep or tempfile.mkdtemp(prefix="fwsetup-qemu-net-")
    os.makedirs(work, exist_ok=True)
    esp = os.path.join(work, "esp")
    shutil.rmtree(esp, ignore_errors=True)
    os.makedirs(os.path.join(esp, "EFI", "BOOT"))
    shutil.copy(a.netcheck, os.path.join(esp, "EFI", "BOOT", "BOOTX64.EFI"))
    vars_ = os.path.join(work, "vars.fd")
    shutil.copy(vars_template, vars_)
    serial = os.path.join(work, "serial.log")
    if os.path.exists(serial):
        os.remove(serial)
    ns = f"fwq-{os.getpid()}"
    inns = ["ip", "netns", "exec", ns]
    procs = []
    failure = None
    try:
        run(["ip", "netns", "add", ns])
        run(inns + ["ip", "link", "set", "lo", "up"])
        run(inns + ["ip", "tuntap", "add", "dev", "fwtap0", "mode", "tap"])
        run(inns + ["ip", "addr", "add", "10.78.0.1/24", "dev", "fwtap0"])
        run(inns + ["ip", "link", "set", "fwtap0", "up"])
        procs.append(subprocess.Popen(
            inns + ["dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--bind-interfaces",
                    "--listen-address=10.78.0.1", "--no-resolv", "--no-hosts", "--no-ping", "--user=root",
                    "--dhcp-range=10.78.0.50,10.78.0.99,255.255.255.0,1h", "--dhcp-option=3,10.78.0.1",
                    "--dhcp-option=6,10.78.0.1", "--address=/update.tarn.test/10.78.0.1",
                    f"--dhcp-leasefile={work}/leases", f"--pid-file={work}/dnsmasq.pid"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        # pppoe-server forks into the background; -X names its pid file.
        # The program it starts for a session exits at once (a PADT follows).
        run(inns + ["pppoe-server", "-I", "fwtap0", "-S", "BIOS", "-C", "tarn-qemu-ac", "-L", "10.79.0.1",
                    "-R", "10.79.0.50", "-N", "2", "-q", "/bin/false", "-X", f"{work}/pppoe-server.pid"])
        procs.append(subprocess.Popen(
            inns + [sys.executable, "-m", "http.server", "80", "--bind", "10.78.0.1", "--directory", esp],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        cmd = inns + qemu_command(code, vars_, esp, serial) + [
            # OVMF's own virtio-net driver and network stack, no option ROM.
            "-netdev", "tap,id=n0,ifname=fwtap0,script=no,downscript=no",
            "-device", "virtio-net-pci,netdev=n0,romfile=",
        ]
        qemu = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.time() + a.timeout
        text = ""
        while time.time() < deadline and qemu.poll() is None:
            time.sleep(0.1)
            try:
                with open(serial, "rb") as f:
                    text = f.read().decode("utf-8", "replace").replace("\r", "")
            except FileNotFoundError:
                pass
            if "netcheck: done" in text:
                break
        try:
            qemu.wait(timeout=max(1, deadline - time.time()))
        except subprocess.TimeoutExpired:
            qemu.kill()
            qemu.wait()
        with open(serial, "rb") as f:
            text = f.read().decode("utf-8", "replace").replace("\r", "")
        at = 0
        for pattern in EXPECT:
            m = re.compile(pattern).search(text, at)
            if not m:
                failure = f"not on the serial console: {pattern}"
                break
            at = m.end()
        if failure:
            lines = [l for l in text.splitlines() if "netcheck" in l]
            print("qemu_net_check: " + failure)
            print("\n".join(lines[-10:]))
    finally:
        for p in procs:
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
        try:
            with open(f"{work}/pppoe-server.pid") as f:
                os.kill(int(f.read().split()[0]), 15)
        except (OSError, ValueError):
            pass
        subprocess.run(["ip", "netns", "del", ns], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)
    if failure:
        return 1
    print("qemu_net_check: an archive unpacked; the link came up by DHCP on OVMF's network stack; DNS, TCP and "
          "PPPoE discovery worked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
