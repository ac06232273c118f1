#!/bin/bash
# SPDX-License-Identifier: MIT
# Page rendering: MarkLinks and BuildPage on a generated Shift_JIS body (20 MB, 2 MB with
# BENCH_SCALE=small) with an address about every 100 bytes, then hostile shapes of the same
# size (long lead-byte runs, one huge local part, "@" everywhere ...) that must stay linear.
# Peer: one perl pass of regular expressions over the same body (escaping, then web and mail
# links).
set -e
BIN=$BUILD/bench/render/render_bench
SIZE=$((20 << 20))
[ "$SCALE" = small ] && SIZE=$((2 << 20))
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
"$BIN" --size "$SIZE" --write "$TMP/body.txt"
if command -v perl >/dev/null; then
  BYTES=$(stat -c %s "$TMP/body.txt")
  T0=$(date +%s.%N)
  perl -0777 -pe 's/&/&amp;/g; s/</&lt;/g; s/>/&gt;/g; s/"/&quot;/g;
    s{(https?://[^\s"<>\\\])]+)}{<A HREF="$1">$1</A>}g;
    s{(?<![\w.])([\w.+-]+\@[\w-]+\.[\w.-]+)}{<A HREF="mailto:$1">$1</A>}g' \
    "$TMP/body.txt" > "$TMP/peer.htm"
  T1=$(date +%s.%N)
  awk -v b="$BYTES" -v t0="$T0" -v t1="$T1" \
    'BEGIN { printf "%-48s %10.1f MB/s\n", "peer: perl regex escape + links", b / (t1 - t0) / 1e6 }'
fi
