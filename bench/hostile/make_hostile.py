#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the hostile-size messages of bench/hostile into OUTDIR.

Usage: make_hostile.py OUTDIR [--scale small|full]

  long-line.eml    a body of one line of 200 MB (20 MB small), with an address every 51 bytes
  many-parts.eml   10^5 base64 parts with names of their own (10^4 small)
  many-words.eml   a Subject of 10^5 Shift_JIS encoded words (10^4 small)
  huge-attach.eml  about 1.4 GB holding one base64 attachment of 1 GiB (full only)
  line-attach.eml  a body of one line of 100 MB (10 MB small) and one tiny attachment
  empty-lines.eml  a body of 20 MB of empty lines ending in LF (2 MB small)
  crlf-lines.eml   a body of about 10^7 empty lines ending in CR LF (10^6 small)
  qp-body.eml      a quoted-printable Shift_JIS body of 100 MB (10 MB small)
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


def write_repeated(f, block, size):
    """Writes `block` over and over until at least `size` bytes are written."""
    done = 0
    while done < size:
        f.write(block)
        done += len(block)


def line_block():
    """About 1 MiB of one line: text, "<x>" and a web address every 51 bytes."""
    unit = b"abcdefghijklmnopqrstuvwxyz <x> http://example.jp/a "
    return unit * ((1 << 20) // len(unit))


def long_line(path, size):
    with open(path, "wb") as f:
        f.write(HEAD % b"long line" + b"Content-Type: text/plain\r\n\r\n")
        write_repeated(f, line_block(), size)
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


def line_attachment(path, size):
    with open(path, "wb") as f:
        f.write(HEAD % b"line and attachment" +
                b"Content-Type: multipart/mixed; boundary=\"=_b_\"\r\n\r\n"
                b"--=_b_\r\nContent-Type: text/plain\r\n\r\n")
        write_repeated(f, line_block(), size)
        f.write(b"END-OF-LINE\r\n" + part_head(b"tiny.bin") + base64.b64encode(b"tiny") +
                b"\r\n--=_b_--\r\n")


def empty_lines(path, size, end):
    with open(path, "wb") as f:
        f.write(HEAD % b"empty lines" + b"Content-Type: text/plain\r\n\r\n")
        write_repeated(f, end * ((1 << 20) // len(end)), size)
        f.write(b"last\r\n")


def qp_body(path, size):
    # Shift_JIS text in lines of 76 characters with soft line breaks, and a hard break
    # every few lines.
    text = "".join("=%02X" % b for b in "\u3042\u3044\u3046abc".encode("cp932"))
    line = (text * 8)[:72].encode() + b"=\r\n"
    block = (line * 3 + b"plain text line\r\n") * 4096
    with open(path, "wb") as f:
        f.write(HEAD % b"quoted-printable" + b"Content-Type: text/plain; charset=shift_jis\r\n"
                b"Content-Transfer-Encoding: quoted-printable\r\n\r\n")
        write_repeated(f, block, size)
        f.write(b"end\r\n")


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
    line_attachment(os.path.join(a.outdir, "line-attach.eml"), (100 if full else 10) << 20)
    empty_lines(os.path.join(a.outdir, "empty-lines.eml"), (20 if full else 2) << 20, b"\n")
    empty_lines(os.path.join(a.outdir, "crlf-lines.eml"), (20 if full else 2) * 1000000,
                b"\r\n")
    qp_body(os.path.join(a.outdir, "qp-body.eml"), (100 if full else 10) << 20)
    if full:
        huge_attachment(os.path.join(a.outdir, "huge-attach.eml"), 1 << 30)


if __name__ == "__main__":
    main()
