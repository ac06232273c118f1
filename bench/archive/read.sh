#!/bin/bash
# SPDX-License-Identifier: MIT
# Reading archives (run by run.sh): batch.mbox, batch.maildir/, batch.mh/ (written from batch/ by
# ../shared/bench/make_archive.py when missing) and batch/ as a folder, message by message;
# the same-run peer is grep counting the mbox's "From " lines. Then an mbox holding one
# message of 200 MB (20 MB with BENCH_SCALE=small) among small ones: peak memory.
set -e
HERE=$(cd "$(dirname "$0")" && pwd)
SHARED=${BREVOLY_SHARED_DIR:-$HERE/../../../shared}
BENCH="$BUILD/bench/archive/archive_source_bench"
[ -x "$BENCH" ] || { echo "  (archive_source_bench is not built)"; exit 0; }
if [ ! -f "$CORPUS/batch.mbox" ]; then
  python3 "$SHARED/bench/make_archive.py" "$CORPUS"
fi
"$BENCH" "$CORPUS" 5
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
SIZE=200
[ "$SCALE" = small ] && SIZE=20
"$BENCH" --large "$SIZE" "$WORK"
rm -f "$WORK/large.mbox"
size=$(stat -c %s "$CORPUS/batch.mbox")
best=
for _ in 1 2 3; do
  t0=$(date +%s.%N)
  grep -c '^From ' "$CORPUS/batch.mbox" > /dev/null
  t1=$(date +%s.%N)
  t=$(echo "$t1 - $t0" | bc -l)
  if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
done
printf '%-48s %10.1f MB/s\n' "peer: grep -c '^From ' batch.mbox" \
  "$(echo "$size / $best / 1000000" | bc -l)"
