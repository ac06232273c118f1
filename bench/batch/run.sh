#!/bin/bash
# SPDX-License-Identifier: MIT
# Batch conversion: the corpus's batch/ folder (10,000 messages of 2-20 KB at full scale,
# 500 with BENCH_SCALE=small) converted by brevoly-convert -j 1 and -j 2, by both readings,
# next to two peers in the same run: uudeview -i -a -p (decodes every attachment) against
# -j 1, and munpack -t (Debian's mpack: every message in one process, text parts included)
# against -j 2; cp -r of the folder is the floor (reading and writing every byte once). Each
# tool works on a fresh copy of the folder; the tools alternate and the medians of
# BENCH_REPS runs count (default 3).
set -e
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
SCALE=${SCALE:-${BENCH_SCALE:-full}}
CORPUS=${CORPUS:-${BENCH_CORPUS:-$ROOT/bench-corpus/$SCALE}}
"$ROOT/tools/deps.sh" mpack uudeview time >/dev/null
CLI=$BUILD/brevoly-convert
[ -x "$CLI" ] || { echo "  (brevoly-convert is not built)"; exit 0; }
SRC=$CORPUS/batch
[ -d "$SRC" ] || { echo "  (no batch/ in $CORPUS)"; exit 0; }
# shellcheck source=../lib.sh
. "$HERE/../lib.sh"

COUNT=$(find "$SRC" -maxdepth 1 -name '*.eml' | wc -l)
BYTES=$(find "$SRC" -maxdepth 1 -name '*.eml' -printf '%s\n' | awk '{ s += $1 } END { print s }')
LARGEST=$(find "$SRC" -maxdepth 1 -name '*.eml' -printf '%s\n' | sort -n | tail -1)
printf 'batch/: %d messages, %.1f MB, largest %d bytes; medians of %d runs, the tools alternating\n' \
  "$COUNT" "$(echo "$BYTES" | awk '{ print $1 / 1e6 }')" "$LARGEST" "$BENCH_REPS"

WORK=$BENCH_TMP/work
OUT=$BENCH_TMP/out
# The file names in order, as a shell glob gives them.
mapfile -t FILES < <(cd "$SRC" && ls -- *.eml)

# run KEY COMMAND...: COMMAND in a fresh copy of batch/ (as the current folder), with an
# empty $OUT beside it.
run() {
  local key=$1
  shift
  rm -rf "$WORK" "$OUT"
  cp -r "$SRC" "$WORK"
  mkdir "$OUT"
  sync
  (cd "$WORK" && timed "$key" "$@") || true
}

for ((i = 0; i < BENCH_REPS; i++)); do
  run j1 "$CLI" -q -j 1 -- "${FILES[@]}"
  run j1std "$CLI" --standard -q -j 1 -- "${FILES[@]}"
  run uudeview uudeview -i -a -p "$OUT" "${FILES[@]}"
  run j2 "$CLI" -q -j 2 -- "${FILES[@]}"
  run j2std "$CLI" --standard -q -j 2 -- "${FILES[@]}"
  run munpack sh -c 'cd "$0" && exec munpack -q -t "$@"' "$OUT" "${FILES[@]/#/$WORK/}"
  run floor cp -r "$WORK" "$OUT/copy"
done

printf '  %-34s %9s %9s %9s %9s\n' "" "wall s" "CPU s" "msg/s" "peak MB"
sample_row "brevoly-convert -j 1" j1 "$COUNT"
sample_row "brevoly-convert --standard -j 1" j1std "$COUNT"
sample_row "brevoly-convert -j 2" j2 "$COUNT"
sample_row "brevoly-convert --standard -j 2" j2std "$COUNT"
sample_row "peer: uudeview -i -a -p" uudeview "$COUNT"
sample_row "peer: munpack -t, one process" munpack "$COUNT"
sample_row "floor: cp -r of the folder" floor "$COUNT"
aim_header
aim "batch/ -j 1 vs uudeview -i -a -p" j1 uudeview 2.5
aim "batch/ --standard -j 1 vs uudeview -i -a -p" j1std uudeview 2.5
aim "batch/ -j 2 vs munpack -t" j2 munpack 2
aim "batch/ --standard -j 2 vs munpack -t" j2std munpack 2
# One worker holds one message at a time: the aim is the largest message + 16 MiB.
memory "peak memory batch/ -j 1 (largest message)" j1 "$LARGEST"
memory "peak memory batch/ --standard -j 1" j1std "$LARGEST"
