#!/bin/bash
# SPDX-License-Identifier: MIT
# ScanMessage MB/s on the corpus texts and on 10^6 short lines; the same-run peer is iconv
# converting text-jis.eml to Shift_JIS (the whole page must beat it).
set -e
"$BUILD/bench/scan/scan_bench" "$CORPUS" 10
if command -v iconv > /dev/null && [ -f "$CORPUS/text-jis.eml" ]; then
  size=$(stat -c %s "$CORPUS/text-jis.eml")
  best=
  for _ in 1 2 3; do
    t0=$(date +%s.%N)
    iconv -f ISO-2022-JP -t CP932 < "$CORPUS/text-jis.eml" > /dev/null 2>&1 || true
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf '%-48s %10.1f MB/s\n' "peer: iconv ISO-2022-JP -> CP932 text-jis.eml" \
    "$(echo "$size / $best / 1000000" | bc -l)"
fi
