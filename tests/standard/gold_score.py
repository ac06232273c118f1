#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Scores `brevoly-convert --standard` on the hand-checked reading of the real messages
(SHARED/gold/check.py) and fails when titles, bodies, attachment bytes or attachment names
are below 98% right. Exits 77 (skipped) when the shared folder has no gold set.

Usage: gold_score.py SHARED BREVOLY-CONVERT
"""
import os
import re
import subprocess
import sys

AIM = 0.98


def main():
    shared, converter = sys.argv[1], sys.argv[2]
    checker = os.path.join(shared, "gold", "check.py")
    if not os.path.isfile(checker):
        print(f"SKIP: needs ../shared/gold (not found at {os.path.dirname(checker)})")
        return 77
    done = subprocess.run([sys.executable, checker, converter, "--flags=--standard"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = done.stdout.strip().splitlines()
    print("\n".join(line for line in lines if not line.endswith(": ok")))
    last = lines[-1] if lines else ""
    figures = re.findall(r"(\w[\w ]*?) (\d+)/(\d+)", last.split(":", 1)[-1])
    if not last.startswith("fitness:") or len(figures) != 4:
        print("FAIL: no fitness line")
        return 1
    low = [f"{name} {got}/{of}" for name, got, of in figures if int(got) < AIM * int(of)]
    if low:
        print("FAIL: below 98%: " + ", ".join(low))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
