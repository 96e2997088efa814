#!/usr/bin/env python3
"""Writes the seed corpus of packet_receive_fuzzer: replies to the fuzzer's fixed
probe (198.18.1.10:40000 -> 198.18.4.100:80, id 0x1234, seq 0x01020304), near
misses, and malformed frames. Each file: one flag byte, then the frame."""
import os
import struct

OWN = bytes.fromhex("02000000000a")
ROUTER = bytes.fromhex("020000000001")
LOCAL = bytes([198, 18, 1, 10])
SERVER = bytes([198, 18, 4, 100])
HOP = bytes([198, 18, 2, 2])


def eth(payload, ethertype=0x0800, dst=OWN, src=ROUTER):
    return dst + src + struct.pack(">H", ethertype) + payload


def ip(src, dst, proto, payload, ihl=5, ident=0x4242, total=None):
    options = bytes(4 * (ihl - 5)) if ihl > 5 else b""
    length = total if total is not None else 4 * max(ihl, 5) + len(payload)
    header = struct.pack(">BBHHHBBH4s4s", 0x40 | ihl, 0, length, ident, 0x4000, 64, proto, 0, src, dst)
    return header + options + payload


def tcp(sport, dport, seq, ack, flags):
    return struct.pack(">HHIIBBHHH", sport, dport, seq, ack, 0x50, flags, 65535, 0, 0)


def quoted_probe(ihl=5, seq=0x01020304, ident=0x1234, tcp_bytes=8):
    inner = tcp(40000, 80, seq, 0, 0x02)[:tcp_bytes]
    return ip(LOCAL, SERVER, 6, inner, ihl=ihl, ident=ident, total=4 * ihl + 20)


def icmp(kind, quote):
    return struct.pack(">BBHI", kind, 0, 0, 0) + quote


seeds = {
    "synack": eth(ip(SERVER, LOCAL, 6, tcp(80, 40000, 7777, 0x01020305, 0x12))),
    "rstack": eth(ip(SERVER, LOCAL, 6, tcp(80, 40000, 0, 0x01020305, 0x14))),
    "synack-other-seq": eth(ip(SERVER, LOCAL, 6, tcp(80, 40000, 7777, 0x01020306, 0x12))),
    "synack-outer-options": eth(ip(SERVER, LOCAL, 6, tcp(80, 40000, 7777, 0x01020305, 0x12), ihl=7)),
    "time-exceeded": eth(ip(HOP, LOCAL, 1, icmp(11, quoted_probe()))),
    "time-exceeded-quoted-options": eth(ip(HOP, LOCAL, 1, icmp(11, quoted_probe(ihl=6)))),
    "unreachable": eth(ip(SERVER, LOCAL, 1, icmp(3, quoted_probe()))),
    "redirect": eth(ip(HOP, LOCAL, 1, icmp(5, quoted_probe()))),
    "quench": eth(ip(HOP, LOCAL, 1, icmp(4, quoted_probe()))),
    "echo-reply-quoting": eth(ip(HOP, LOCAL, 1, icmp(0, quoted_probe()))),
    "time-exceeded-truncated-quote": eth(ip(HOP, LOCAL, 1, icmp(11, quoted_probe(tcp_bytes=4)))),
    "time-exceeded-quote-ihl-15": eth(ip(HOP, LOCAL, 1, icmp(11, quoted_probe(ihl=15)[:28]))),
    "ihl-4": eth(ip(SERVER, LOCAL, 6, tcp(80, 40000, 7777, 0x01020305, 0x12), ihl=4)),
    "ihl-15-short": eth(ip(SERVER, LOCAL, 6, b"", ihl=15)[:20]),
    "minimal-34": eth(ip(SERVER, LOCAL, 6, b"")),
    "other-station": eth(ip(SERVER, LOCAL, 6, tcp(80, 40000, 7777, 0x01020305, 0x12)),
                         src=bytes.fromhex("020000000033")),
    "arp-reply": eth(struct.pack(">HHBBH", 1, 0x0800, 6, 4, 2) + ROUTER + bytes([198, 18, 1, 1]) + OWN + LOCAL,
                     ethertype=0x0806),
    "udp": eth(ip(SERVER, LOCAL, 17, bytes(8))),
}

LOCAL6 = bytes.fromhex("20010db8000100000000000000000010")
SERVER6 = bytes.fromhex("20010db8000400000000000000000100")
HOP6 = bytes.fromhex("20010db8000200000000000000000002")
ROUTER6 = bytes.fromhex("fe800000000000000000000000000001")


def ip6(src, dst, nxt, payload, hlim=64, plen=None):
    length = plen if plen is not None else len(payload)
    return struct.pack(">IHBB16s16s", 0x60000000, length, nxt, hlim, src, dst) + payload


def quoted_probe6(seq=0x01020304, tcp_bytes=20):
    return ip6(LOCAL6, SERVER6, 6, tcp(40000, 80, seq, 0, 0x02)[:tcp_bytes], hlim=1, plen=20)


def icmp6(kind, code, quote):
    return struct.pack(">BBHI", kind, code, 0, 0) + quote


def advertisement(target=ROUTER6, options=b"\x02\x01" + ROUTER):
    return eth(ip6(ROUTER6, LOCAL6, 58, struct.pack(">BBHI", 136, 0, 0, 0x60000000) + target + options, hlim=255),
               ethertype=0x86DD)


# Flag 0x04: these answer the IPv6 probe.
seeds6 = {
    "v6-synack": eth(ip6(SERVER6, LOCAL6, 6, tcp(80, 40000, 7777, 0x01020305, 0x12)), ethertype=0x86DD),
    "v6-rstack": eth(ip6(SERVER6, LOCAL6, 6, tcp(80, 40000, 0, 0x01020305, 0x14)), ethertype=0x86DD),
    "v6-time-exceeded": eth(ip6(HOP6, LOCAL6, 58, icmp6(3, 0, quoted_probe6())), ethertype=0x86DD),
    "v6-time-exceeded-8-bytes": eth(ip6(HOP6, LOCAL6, 58, icmp6(3, 0, quoted_probe6(tcp_bytes=8))), ethertype=0x86DD),
    "v6-port-unreachable": eth(ip6(SERVER6, LOCAL6, 58, icmp6(1, 4, quoted_probe6())), ethertype=0x86DD),
    "v6-packet-too-big": eth(ip6(HOP6, LOCAL6, 58, icmp6(2, 0, quoted_probe6())), ethertype=0x86DD),
    "v6-short-payload-length": eth(ip6(SERVER6, LOCAL6, 6, tcp(80, 40000, 7777, 0x01020305, 0x12), plen=8),
                                   ethertype=0x86DD),
    "v6-ethertype-ipv4": eth(ip6(SERVER6, LOCAL6, 6, tcp(80, 40000, 7777, 0x01020305, 0x12))),
    "v6-advertisement": advertisement(),
    "v6-advertisement-no-option": advertisement(options=b""),
    "v6-advertisement-zero-option": advertisement(options=b"\x02\x00" + ROUTER),
}

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(out, exist_ok=True)
for name, frame in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(b"\x00" + frame)
for name, frame in seeds6.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(b"\x04" + frame)
