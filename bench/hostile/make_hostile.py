#!/usr/bin/env python3
"""Writes the hostile-size messages of bench/hostile into OUTDIR.

Usage: make_hostile.py OUTDIR [--scale small|full]

  long-line.eml    a body of one line of 200 MB (20 MB small), with an address every 52 bytes
  many-parts.eml   10^5 base64 parts with names of their own (10^4 small)
  many-words.eml   a Subject of 10^5 Shift_JIS encoded words (10^4 small)
  huge-attach.eml  about 1.4 GB holding one base64 attachment of 1 GiB (full only)
"""
import argparse
import base64
import os
import random

HEAD = (b"From: sender@example.jp\r\nTo: rcpt@example.jp\r\nSubject: %s\r\n"
        b"Date: Tue, 2 Jan 2001 10:00:00 +0900\r\nMIME-Version: 1.0\r\n")


def multipart_head(subject):
    return (HEAD % subject + b"Content-Type: multipart/mixed; boundary=\"=_b_\"\r\n\r\n"
            b"--=_b_\r\nContent-Type: text/plain; charset=iso-2022-jp\r\n\r\nbody\r\n")


def part_head(name):
    return (b"--=_b_\r\nContent-Type: application/octet-stream; name=\"" + name +
            b"\"\r\nContent-Transfer-Encoding: base64\r\n\r\n")


def long_line(path, size):
    unit = b"abcdefghijklmnopqrstuvwxyz <x> http://example.jp/a "
    block = unit * (1 << 20 // len(unit))
    with open(path, "wb") as f:
        f.write(HEAD % b"long line" + b"Content-Type: text/plain\r\n\r\n")
        done = 0
        while done < size:
            f.write(block)
            done += len(block)
        f.write(b"END-OF-LINE\r\n")


def many_parts(path, parts):
    with open(path, "wb") as f:
        f.write(multipart_head(b"many parts"))
        for i in range(parts):
            f.write(part_head(b"p%06d.bin" % i) + base64.b64encode(b"%d" % i) + b"\r\n\r\n")
        f.write(b"--=_b_--\r\n")


def many_words(path, words):
    with open(path, "wb") as f:
        f.write(HEAD % (b"=?SHIFT_JIS?B?gqA=?= " * words) + b"\r\nbody\r\n")


def huge_attachment(path, size):
    rng = random.Random(20010102)
    piece = 57 * 65536
    with open(path, "wb") as f:
        f.write(multipart_head(b"huge") + part_head(b"big.bin"))
        done = 0
        while done < size:
            data = rng.randbytes(min(piece, size - done))
            f.write(base64.encodebytes(data).replace(b"\n", b"\r\n"))
            done += len(data)
        f.write(b"\r\n--=_b_--\r\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--scale", choices=["small", "full"], default="full")
    a = ap.parse_args()
    os.makedirs(a.outdir, exist_ok=True)
    full = a.scale == "full"
    long_line(os.path.join(a.outdir, "long-line.eml"), (200 if full else 20) << 20)
    many_parts(os.path.join(a.outdir, "many-parts.eml"), 100000 if full else 10000)
    many_words(os.path.join(a.outdir, "many-words.eml"), 100000 if full else 10000)
    if full:
        huge_attachment(os.path.join(a.outdir, "huge-attach.eml"), 1 << 30)


if __name__ == "__main__":
    main()
