#!/usr/bin/env python3
"""A scripted PPPoE access concentrator for the PPPoE client's tests: PPPoE
discovery and a PPP server's side of LCP, PAP or CHAP with MD5 and IPCP
over raw Ethernet frames on fwsrv0 (user space: the kernel needs no PPP).
Once IPCP is open it carries IP over the session: a TUN device of its own,
pppoe1 (10.88.0.1, the client's 10.88.0.50 at its other end, MTU 1492),
takes the server namespace's packets for the client, so the servers there
answer over the session. Run in the test network's server namespace (see
net_lab.h); it serves until it is killed and writes what it saw to the
report file, one line per event, for the test to read.

  ppp_peer.py [common options] MODE

MODE (the peer's behaviour; a good one unless named otherwise):
  pap, chap             authentication asked for in LCP (the right
                        account is --account/--password)
  none                  no authentication
  mschap                insists on MS-CHAP (CHAP algorithm 0x81)
  mschap-then-md5       offers MS-CHAP, takes the CHAP-MD5 it is Nak'd with
  silent                discovery, then never a PPP packet
  silent-pap            PAP asked for, the Authenticate-Request never answered
  silent-ipcp           authentication, then IPCP never answered
  pads-other-mac        the PADS comes from another MAC than the PADO
  two-acs               a second concentrator (another MAC and name) sends
                        a PADO too, after the first
  pado-broadcast        the PADO goes to the broadcast address
  pado-wrong-uniq       the PADO's Host-Uniq is not the one of the PADI
  pads-other-service    the PADS names another service
  pads-error            the PADS carries a Service-Name-Error and session 0
  lcp-other-mac         every PPP packet comes from another MAC
  padt                  a PADT in the middle of LCP (on the client's request)
  padt-other-mac        a PADT from another MAC first, then a good session
  lying-lengths         first lies (an LCP option running past its packet, a
                        PPP length past the frame, a CHAP value past its
                        packet, an IPCP Nak whose option runs past it), then
                        tells the truth
  ipcp-late-address     IPCP: Naks the client's address, and sends its own
                        request (with its own address) only after the
                        client's request was acknowledged
  ipcp-reject-address   rejects the client's IP-Address option
  ipcp-reject-dns       rejects the client's DNS server options
Common options: --auth pap|chap (for the modes that are not about it);
--dns ADDRESS, the primary DNS server it gives in IPCP (10.88.0.53).
"""
import argparse
import fcntl
import hashlib
import os
import select
import socket
import struct
import subprocess
import time

p = argparse.ArgumentParser()
p.add_argument("--dir")
p.add_argument("--pid-file")
p.add_argument("--ready")
p.add_argument("--report")
p.add_argument("--account", default="tarn")
p.add_argument("--password", default="s3cret-pass")
p.add_argument("--auth", default="pap")
p.add_argument("--dns", default="10.88.0.53")
p.add_argument("mode")
a = p.parse_args()
with open(a.pid_file, "w") as f:
    f.write(str(os.getpid()))
report = open(a.report, "a", buffering=1)


def note(line):
    report.write(line + "\n")


SESSION = 0x1234
AC_NAME = b"tarn-test-ac"
SERVICE = b"BIOS"
OTHER_MAC = bytes.fromhex("02aabbccddee")
OUR_MAGIC = 0x11223344
SERVER_IP = bytes([10, 88, 0, 1])
CLIENT_IP = bytes([10, 88, 0, 50])
DNS1, DNS2 = socket.inet_aton(a.dns), bytes([10, 88, 0, 54])

s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0003))
s.bind(("fwsrv0", 0))
own = s.getsockname()[4]
mode = a.mode
auth = {"chap": "chap", "mschap": "mschap", "mschap-then-md5": "mschap", "none": "none",
        "silent-pap": "pap", "pap": "pap"}.get(mode, a.auth)


def open_tun(name):
    """The session's IP end in this namespace, or None without TUN devices."""
    try:
        fd = os.open("/dev/net/tun", os.O_RDWR | os.O_NONBLOCK)
        fcntl.ioctl(fd, 0x400454CA, struct.pack("16sH", name.encode(), 0x0001 | 0x1000))  # TUNSETIFF: TUN, no PI
        for cmd in (["ip", "addr", "add", socket.inet_ntoa(SERVER_IP), "peer", socket.inet_ntoa(CLIENT_IP), "dev", name],
                    ["ip", "link", "set", name, "mtu", "1492", "up"]):
            subprocess.run(cmd, check=True, capture_output=True)
        return fd
    except (OSError, subprocess.CalledProcessError) as e:
        note("no ip (%s)" % e)
        return None


tun = open_tun("pppoe1")


def tags(*t):
    return b"".join(struct.pack(">HH", ty, len(v)) + v for ty, v in t)


def send_discovery(dst, code, session, payload, src=None):
    s.send(dst + (src or own) + b"\x88\x63" + struct.pack(">BBHH", 0x11, code, session, len(payload)) + payload)


def send_ppp(dst, protocol, code, ident, data, src=None, length=None):
    packet = struct.pack(">BBH", code, ident, 4 + len(data) if length is None else length) + data
    payload = struct.pack(">H", protocol) + packet
    s.send(dst + (src or own) + b"\x88\x64" + struct.pack(">BBHH", 0x11, 0, SESSION, len(payload)) + payload)


def read_tags(payload):
    out, i = {}, 0
    while i + 4 <= len(payload):
        ty, ln = struct.unpack(">HH", payload[i:i + 4])
        out.setdefault(ty, payload[i + 4:i + 4 + ln])
        i += 4 + ln
    return out


def options(data):
    out, i = [], 0
    while i + 2 <= len(data) and data[i + 1] >= 2:
        out.append((data[i], data[i + 2:i + data[i + 1]]))
        i += data[i + 1]
    return out


def opt(t, v):
    return bytes([t, 2 + len(v)]) + v


class Peer:
    def __init__(self):
        self.client = None
        self.ident = 0x40
        self.lcp_request = None   # (ident, data) of our pending LCP request
        self.lcp_acked = False    # the client acked ours
        self.lcp_acked_theirs = False
        self.auth = auth
        self.auth_done = False
        self.ipcp_request = None
        self.ipcp_acked = False
        self.ipcp_acked_theirs = False
        self.client_magic = 0
        self.lies = ["lcp-option", "ppp-length", "chap-value", "ipcp-nak"] if mode == "lying-lengths" else []
        self.last_sent = time.time()
        self.padt_other_sent = False
        self.challenge = None
        self.ip_seen = set()

    def next_ident(self):
        self.ident = (self.ident + 1) & 0xFF
        return self.ident

    def src(self):
        return OTHER_MAC if mode == "lcp-other-mac" else None

    def ppp(self, protocol, code, ident, data, length=None):
        send_ppp(self.client, protocol, code, ident, data, self.src(), length)
        self.last_sent = time.time()

    # ---- discovery ----
    def discovery(self, f):
        code = f[15]
        t = read_tags(f[20:20 + struct.unpack(">H", f[18:20])[0]])
        if code == 0x09:
            note("padi service=%s" % t.get(0x101, b"").decode())
            uniq = t.get(0x103, b"")
            if mode == "pado-wrong-uniq":
                uniq = bytes([(uniq[0] + 1) & 0xFF]) + uniq[1:] if uniq else b"\x01"
            dst = b"\xff" * 6 if mode == "pado-broadcast" else f[6:12]
            send_discovery(dst, 0x07, 0, tags((0x102, AC_NAME), (0x101, SERVICE), (0x104, b"cookie-42"),
                                              (0x103, uniq)))
            if mode == "two-acs":
                send_discovery(f[6:12], 0x07, 0, tags((0x102, b"second-ac"), (0x101, SERVICE),
                                                      (0x103, t.get(0x103, b""))), OTHER_MAC)
        elif code == 0x19:
            note("padr cookie=%s" % t.get(0x104, b"").decode())
            self.client = f[6:12]
            src = OTHER_MAC if mode == "pads-other-mac" else None
            service = b"OTHER" if mode == "pads-other-service" else SERVICE
            if mode == "pads-error":
                send_discovery(self.client, 0x65, 0, tags((0x101, SERVICE), (0x103, t.get(0x103, b"")),
                                                          (0x201, b"no such service")))
                return
            send_discovery(self.client, 0x65, SESSION, tags((0x101, service), (0x103, t.get(0x103, b""))), src)
            if mode == "padt-other-mac":
                send_discovery(self.client, 0xA7, SESSION, b"", OTHER_MAC)
            if mode != "silent":
                self.send_lcp_request()
        elif code == 0xA7:
            note("padt session=%04x" % struct.unpack(">H", f[16:18]))

    # ---- LCP ----
    def lcp_options(self):
        o = opt(1, struct.pack(">H", 1492))
        if self.auth == "pap":
            o += opt(3, b"\xc0\x23")
        elif self.auth == "chap":
            o += opt(3, b"\xc2\x23\x05")
        elif self.auth == "mschap":
            o += opt(3, b"\xc2\x23\x81")
        return o + opt(5, struct.pack(">I", OUR_MAGIC))

    def send_lcp_request(self):
        data = self.lcp_options()
        ident = self.next_ident()
        self.lcp_request = (ident, data)
        if "lcp-option" in self.lies:
            self.lies.remove("lcp-option")
            note("lie lcp-option")
            self.ppp(0xC021, 1, ident, data[:-6] + b"\x05\x20\x11\x22\x33\x44")  # runs past the packet
        if "ppp-length" in self.lies:
            self.lies.remove("ppp-length")
            note("lie ppp-length")
            self.ppp(0xC021, 1, ident, data, length=len(data) + 4 + 40)
        self.ppp(0xC021, 1, ident, data)

    def lcp(self, code, ident, data):
        if code == 1:
            for t, v in options(data):
                if t == 5:
                    self.client_magic = struct.unpack(">I", v)[0]
            note("lcp-request %s" % data.hex())
            self.ppp(0xC021, 2, ident, data)
            self.lcp_acked_theirs = True
            self.maybe_lcp_open()
        elif code == 2 and self.lcp_request and ident == self.lcp_request[0]:
            note("lcp-ack")
            self.lcp_acked = True
            self.maybe_lcp_open()
        elif code in (3, 4) and self.lcp_request and ident == self.lcp_request[0]:
            note("lcp-%s %s" % ("nak" if code == 3 else "reject", data.hex()))
            if mode == "mschap-then-md5" and code == 3 and data == opt(3, b"\xc2\x23\x05"):
                self.auth = "chap"
            if mode == "mschap":
                time.sleep(0.02)  # insists, but not in a tight loop
            self.send_lcp_request()
        elif code == 5:
            note("lcp-terminate-request")
            self.ppp(0xC021, 6, ident, b"")
        elif code == 8:
            note("protocol-reject %s" % data[:2].hex())
        elif code == 10:
            magic = struct.unpack(">I", data[:4])[0]
            note("echo-reply magic=%s" % ("client" if magic == self.client_magic else "%08x" % magic))

    def maybe_lcp_open(self):
        if not (self.lcp_acked and self.lcp_acked_theirs) or self.auth_started():
            return
        note("lcp-open")
        self._auth_started = True
        if self.auth == "chap":
            self.send_challenge()
        elif self.auth == "none":
            self.authenticated()

    def auth_started(self):
        return getattr(self, "_auth_started", False)

    # ---- authentication ----
    def send_challenge(self):
        self.challenge = os.urandom(16)
        if "chap-value" in self.lies:
            self.lies.remove("chap-value")
            note("lie chap-value")
            # Value-Size 200 in a packet of 16 value bytes.
            self.ppp(0xC223, 1, 9, bytes([200]) + self.challenge + AC_NAME)
        self.ppp(0xC223, 1, 7, bytes([16]) + self.challenge + AC_NAME)

    def pap(self, code, ident, data):
        if code != 1 or mode == "silent-pap":
            if code == 1:
                note("pap-request unanswered")
            return
        n = data[0]
        name, pw = data[1:1 + n], data[2 + n:2 + n + data[1 + n]]
        ok = name == a.account.encode() and pw == a.password.encode()
        note("pap-request name=%s password=%s" % (name.decode(), "right" if ok else "wrong"))
        self.ppp(0xC023, 2 if ok else 3, ident, b"\x00")
        if ok:
            self.authenticated()

    def chap(self, code, ident, data):
        if code != 2 or self.challenge is None:
            return
        size = data[0]
        value, name = data[1:1 + size], data[1 + size:]
        want = hashlib.md5(bytes([ident]) + a.password.encode() + self.challenge).digest()
        ok = ident == 7 and size == 16 and value == want and name == a.account.encode()
        note("chap-response id=%d size=%d name=%s value=%s" % (ident, size, name.decode(), "right" if ok else "wrong"))
        self.ppp(0xC223, 3 if ok else 4, ident, b"")
        if ok:
            self.authenticated()

    def authenticated(self):
        if self.auth_done:
            return
        self.auth_done = True
        note("authenticated")
        if mode != "ipcp-late-address":
            self.send_ipcp_request()

    # ---- IPCP ----
    def send_ipcp_request(self):
        ident = self.next_ident()
        self.ipcp_request = (ident, opt(3, SERVER_IP))
        self.ppp(0x8021, 1, ident, self.ipcp_request[1])

    def ipcp(self, code, ident, data):
        if not self.auth_done:
            return
        if mode == "silent-ipcp":
            note("ipcp unanswered")
            return
        if code == 1:
            o = options(data)
            note("ipcp-request %s" % data.hex())
            if mode == "ipcp-reject-address":
                self.ppp(0x8021, 4, ident, b"".join(opt(t, v) for t, v in o if t == 3))
                return
            if mode == "ipcp-reject-dns" and any(t in (129, 131) for t, v in o):
                self.ppp(0x8021, 4, ident, b"".join(opt(t, v) for t, v in o if t in (129, 131)))
                return
            want = {3: CLIENT_IP, 129: DNS1, 131: DNS2}
            nak = b"".join(opt(t, want[t]) for t, v in o if t in want and v != want[t])
            if nak:
                if "ipcp-nak" in self.lies:
                    self.lies.remove("ipcp-nak")
                    note("lie ipcp-nak")
                    self.ppp(0x8021, 3, ident, nak + b"\x81\x30\x00")  # runs past the packet
                self.ppp(0x8021, 3, ident, nak)
                return
            self.ppp(0x8021, 2, ident, data)
            self.ipcp_acked_theirs = True
            if mode == "ipcp-late-address" and not self.ipcp_request:
                self.send_ipcp_request()
            self.maybe_ipcp_open()
        elif code == 2 and self.ipcp_request and ident == self.ipcp_request[0]:
            note("ipcp-ack")
            self.ipcp_acked = True
            self.maybe_ipcp_open()

    def maybe_ipcp_open(self):
        if self.ipcp_acked and self.ipcp_acked_theirs and not getattr(self, "_open", False):
            self._open = True
            note("ipcp-open")
            # A keepalive and a protocol the client does not run.
            self.ppp(0xC021, 9, self.next_ident(), struct.pack(">I", OUR_MAGIC) + b"ping")
            self.ppp(0x0057, 1, 1, b"\x00" * 8)

    # ---- IP over the session ----
    def ip_open(self):
        return tun is not None and getattr(self, "_open", False)

    def ip_from_client(self, packet):
        if not self.ip_open():
            return
        if "in" not in self.ip_seen:
            self.ip_seen.add("in")
            note("ip from client")
        try:
            os.write(tun, packet)
        except OSError:
            pass

    def ip_to_client(self, packet):
        if not self.ip_open() or len(packet) > 1492:
            return
        if "out" not in self.ip_seen:
            self.ip_seen.add("out")
            note("ip to client")
        payload = b"\x00\x21" + packet
        s.send(self.client + own + b"\x88\x64" + struct.pack(">BBHH", 0x11, 0, SESSION, len(payload)) + payload)

    def session(self, f):
        if f[16:18] != struct.pack(">H", SESSION):
            return
        n = struct.unpack(">H", f[18:20])[0]
        payload = f[20:20 + n]
        protocol = struct.unpack(">H", payload[:2])[0]
        if protocol == 0x0021:
            self.ip_from_client(payload[2:])
            return
        code, ident, length = struct.unpack(">BBH", payload[2:6])
        data = payload[6:2 + length]
        if mode == "silent":
            note("ppp unanswered")
            return
        if mode == "padt" and protocol == 0xC021 and code == 1:
            note("sending padt")
            send_discovery(self.client, 0xA7, SESSION, b"")
            return
        if protocol == 0xC021:
            self.lcp(code, ident, data)
        elif protocol == 0xC023:
            self.pap(code, ident, data)
        elif protocol == 0xC223:
            self.chap(code, ident, data)
        elif protocol == 0x8021:
            self.ipcp(code, ident, data)

    def tick(self):
        # The server's own restart timer: repeat what is unanswered.
        if not self.client or mode == "silent" or time.time() - self.last_sent < 1.0:
            return
        if self.lcp_request and not self.lcp_acked:
            self.send_lcp_request()
        elif self.lcp_acked and self.auth == "chap" and not self.auth_done and self.challenge:
            self.ppp(0xC223, 1, 7, bytes([16]) + self.challenge + AC_NAME)
        elif self.ipcp_request and not self.ipcp_acked and mode != "silent-ipcp":
            self.ppp(0x8021, 1, self.ipcp_request[0], self.ipcp_request[1])
        self.last_sent = time.time()


peer = Peer()
s.setblocking(False)
waits = [s] + ([tun] if tun is not None else [])
open(a.ready, "w").close()
while True:
    ready, _, _ = select.select(waits, [], [], 0.1)
    if tun is not None and tun in ready:
        while True:
            try:
                peer.ip_to_client(os.read(tun, 2048))
            except BlockingIOError:
                break
    if s in ready:
        while True:
            try:
                f = s.recv(2048)
            except BlockingIOError:
                break
            if len(f) < 20 or f[6:12] == own or f[6:12] == OTHER_MAC:
                continue
            ethertype = struct.unpack(">H", f[12:14])[0]
            if ethertype == 0x8863:
                peer.discovery(f)
            elif ethertype == 0x8864:
                peer.session(f)
    peer.tick()
