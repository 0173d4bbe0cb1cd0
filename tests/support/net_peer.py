#!/usr/bin/env python3
"""Lying peers for the network client's tests, run in the test network's
server namespace (see net_lab.h). Each serves until it is killed.

  dns ADDRESS KIND     UDP port 53 on ADDRESS; KIND: wrong-id (a reply with
                       another identifier, then the true one), truncated
                       (the answer cut short), rdlength (an A record of 16
                       bytes), cname-loop (a compression pointer to itself),
                       silent (reads queries, never answers)
  dhcp KIND            a DHCP server on fwsrv0 offering 10.77.0.60; KIND:
                       mask (a mask with holes), router (a router outside
                       the subnet), dns-length (a DNS server option of 3
                       bytes), truncated (the reply cut inside an option)
  ether-echo           on fwsrv0: every Ethernet frame of type 0x88B5
                       goes back to its sender
  https ADDRESS KIND   TLS on ADDRESS:443 with the lab's server
                       certificate; KIND: long-length (Content-Length 1000,
                       10 bytes sent), bad-chunks (a broken chunked body)
"""
import argparse
import os
import socket
import ssl
import struct

p = argparse.ArgumentParser()
p.add_argument("--dir")
p.add_argument("--pid-file")
p.add_argument("--ready")
p.add_argument("mode")
p.add_argument("args", nargs="*")
a = p.parse_args()
with open(a.pid_file, "w") as f:
    f.write(str(os.getpid()))


def ready():
    open(a.ready, "w").close()


def dns(address, kind):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, 53))
    ready()
    while True:
        q, peer = s.recvfrom(512)
        if kind == "silent":
            continue
        qid = q[:2]
        end = 12
        while q[end]:
            end += 1 + q[end]
        question = q[12:end + 5]
        def reply(ident, answers, count=None):
            n = len(answers) if count is None else count
            return ident + b"\x81\x80" + struct.pack(">HHHH", 1, n, 0, 0) + question + b"".join(answers)
        a_rec = lambda ip, rd=None: b"\xc0\x0c" + struct.pack(">HHIH", 1, 1, 60, len(rd or ip)) + (rd or ip)
        if kind == "wrong-id":
            other = bytes([qid[0] ^ 0x5A, qid[1]])
            s.sendto(reply(other, [a_rec(bytes([10, 77, 0, 66]))]), peer)
            s.sendto(reply(qid, [a_rec(bytes([10, 77, 0, 1]))]), peer)
        elif kind == "truncated":
            s.sendto(reply(qid, [a_rec(bytes([10, 77, 0, 66]))])[:-3], peer)
        elif kind == "rdlength":
            s.sendto(reply(qid, [a_rec(None, bytes(range(16)))]), peer)
        elif kind == "cname-loop":
            here = 12 + len(question)
            loop = struct.pack(">H", 0xC000 | here) + struct.pack(">HHIH", 1, 1, 60, 4) + bytes([10, 77, 0, 66])
            s.sendto(reply(qid, [loop]), peer)


def dhcp(kind):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, b"fwsrv0")
    s.bind(("0.0.0.0", 67))
    ready()
    while True:
        m, _ = s.recvfrom(2048)
        if len(m) < 240:
            continue
        xid, chaddr = m[4:8], m[28:44]
        opts = m[240:]
        mtype = opts[opts.index(53) + 2] if 53 in opts else 0
        reply_type = {1: 2, 3: 5}.get(mtype)
        if not reply_type:
            continue
        mask = bytes([255, 0, 255, 0]) if kind == "mask" else bytes([255, 255, 255, 0])
        router = bytes([10, 88, 0, 1]) if kind == "router" else bytes([10, 77, 0, 1])
        dns_opt = bytes([6, 3, 10, 77, 0]) if kind == "dns-length" else bytes([6, 4, 10, 77, 0, 1])
        body = (bytes([2, 1, 6, 0]) + xid + b"\0\0\x80\0" + b"\0" * 4 + bytes([10, 77, 0, 60]) +
                bytes([10, 77, 0, 1]) + b"\0" * 4 + chaddr + b"\0" * 192 + bytes([99, 130, 83, 99]))
        o = (bytes([53, 1, reply_type, 54, 4, 10, 77, 0, 1, 51, 4, 0, 0, 14, 16, 1, 4]) + mask + bytes([3, 4]) +
             router + dns_opt)
        if kind == "truncated" and reply_type == 5:
            o = o[:-2]  # cut inside the DNS server option, no end option
        else:
            o += b"\xff"
        s.sendto(body + o, ("255.255.255.255", 68))


def https(address, kind):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(a.dir, "server.pem"), os.path.join(a.dir, "server.key"))
    ls = socket.socket()
    ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ls.bind((address, 443))
    ls.listen(4)
    ready()
    while True:
        c, _ = ls.accept()
        try:
            t = ctx.wrap_socket(c, server_side=True)
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = t.recv(4096)
                if not chunk:
                    break
                data += chunk
            if kind == "long-length":
                t.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n0123456789")
            else:
                t.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                          b"5\r\nhello\r\nZZ\r\n")
            t.close()
        except (ssl.SSLError, OSError):
            c.close()


def ether_echo():
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x88B5))
    s.bind(("fwsrv0", 0x88B5))
    own = s.getsockname()[4]
    ready()
    while True:
        f = s.recv(2048)
        if len(f) >= 14 and f[6:12] != own:
            s.send(f[6:12] + own + f[12:])


if a.mode == "ether-echo":
    ether_echo()
elif a.mode == "dns":
    dns(a.args[0], a.args[1])
elif a.mode == "dhcp":
    dhcp(a.args[0])
elif a.mode == "https":
    https(a.args[0], a.args[1])
