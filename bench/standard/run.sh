#!/bin/bash
# SPDX-License-Identifier: MIT
# The text conversions on generated text and header fields; then the standards reading on
# hostile messages built in memory (200 MB each, 20 MB with BENCH_SCALE=small; many parts at
# 12 MB, about 10^5 parts): MB/s and peak memory next to the aim of 2 x the message + 16 MB.
set -e
"$BUILD/bench/standard/standard_text_bench"
BENCH="$BUILD/bench/standard/standard_bench"
[ -x "$BENCH" ] || { echo "  (standard_bench is not built)"; exit 0; }
SIZE=200
[ "$SCALE" = small ] && SIZE=20
for c in line dashes base64; do "$BENCH" "$c" "$SIZE"; done
"$BENCH" words 2
"$BENCH" parts 12
