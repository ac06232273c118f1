#!/bin/bash
# SPDX-License-Identifier: MIT
# Batch conversion: the corpus's batch/ folder (10,000 messages of 2-20 KB at full scale,
# 500 with BENCH_SCALE=small) converted by brevoly-convert -j 1 and -j 2, next to munpack
# (Debian's mpack: every message in one process, text parts included) and cp -r of the
# folder (the floor: reading and writing every byte once), all in this run. Each tool works
# on a fresh copy of the folder; the best of REPS runs counts (default 3). Peak memory is
# the process's maximum resident set.
set -e
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
"$ROOT/tools/deps.sh" mpack time >/dev/null
CLI=$BUILD/brevoly-convert
[ -x "$CLI" ] || { echo "  (brevoly-convert is not built)"; exit 0; }
SRC=$CORPUS/batch
REPS=${REPS:-3}
TMP=$(mktemp -d)
trap 'chmod -R u+w "$TMP"; rm -rf "$TMP"' EXIT

COUNT=$(find "$SRC" -maxdepth 1 -name '*.eml' | wc -l)
BYTES=$(find "$SRC" -maxdepth 1 -name '*.eml' -printf '%s\n' | awk '{ s += $1 } END { print s }')
LARGEST=$(find "$SRC" -maxdepth 1 -name '*.eml' -printf '%s\n' | sort -n | tail -1)
printf 'batch/: %d messages, %.1f MB, largest %d bytes; best of %d\n' \
  "$COUNT" "$(echo "$BYTES" | awk '{ print $1 / 1e6 }')" "$LARGEST" "$REPS"

# run NAME COMMAND...: runs COMMAND in a fresh copy of batch/ (as the current folder),
# REPS times, and prints the best time with its peak memory.
run() {
  local name=$1 best="" bestmem="" t
  shift
  for _ in $(seq "$REPS"); do
    rm -rf "$TMP/work" "$TMP/out"
    cp -r "$SRC" "$TMP/work"
    mkdir "$TMP/out"
    sync
    if ! (cd "$TMP/work" && /usr/bin/time -f '%e %M' -o "$TMP/time" "$@" >/dev/null 2>"$TMP/err"); then
      printf '  %-34s failed: %s\n' "$name" "$(tail -1 "$TMP/err")"
      return
    fi
    read -r t mem <"$TMP/time"
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$t bestmem=$mem
    fi
  done
  awk -v n="$name" -v t="$best" -v m="$bestmem" -v b="$BYTES" -v c="$COUNT" 'BEGIN {
    if (t < 0.005) t = 0.005
    printf "  %-34s %7.2f s %8.1f MB/s %8.0f msg/s   peak %7.1f MB\n", n, t, b / t / 1e6, c / t, m / 1024 }'
}

# The file names in order, as a shell glob gives them.
FILES=$(cd "$SRC" && ls -- *.eml)
# shellcheck disable=SC2086
run "brevoly-convert -j 1" "$CLI" -j 1 $FILES
# shellcheck disable=SC2086
run "brevoly-convert -j 2" "$CLI" -j 2 $FILES
# shellcheck disable=SC2086
run "peer: munpack -t, one process" sh -c 'cd "$0" && exec munpack -q -t "$@"' "$TMP/out" $(echo "$FILES" | sed "s|^|$TMP/work/|")
run "floor: cp -r of the folder" cp -r "$TMP/work" "$TMP/out/copy"
awk -v l="$LARGEST" 'BEGIN { printf "  memory aim: at most 2 x %d bytes + 16 MB per worker = %.1f MB (-j 1), %.1f MB (-j 2)\n",
  l, (2 * l) / 1048576 + 16, (2 * l) / 1048576 + 32 }'
