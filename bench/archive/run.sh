#!/bin/bash
# SPDX-License-Identifier: MIT
# Archives: the corpus's batch.mbox (the 10,000 messages of batch/ at full scale) converted
# by brevoly-convert --standard into its output folder, next to MHonArc (one page per
# message and its indexes, the same kind of output) in the same run, alternating, medians of
# REPS runs (default 3): wall and CPU time, peak memory, pages written. Then a second run on
# the same output (nothing to do: its time, and whether every file kept its bytes and
# times), and the 100,000-message archive of --copies 10 for peak memory.
# The archives are written with ../shared/bench/make_archive.py when missing. First, the
# reading of the archives alone (read.sh).
set -e
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
SCALE=${SCALE:-${BENCH_SCALE:-full}}
CORPUS=${CORPUS:-${BENCH_CORPUS:-$ROOT/bench-corpus/$SCALE}}
SHARED=${BREVOLY_SHARED_DIR:-$ROOT/../shared}
REPS=${REPS:-3}
"$ROOT/tools/deps.sh" mhonarc time >/dev/null
CLI=$BUILD/brevoly-convert
[ -x "$CLI" ] || { echo "  (brevoly-convert is not built)"; exit 0; }
[ -d "$CORPUS/batch" ] || { echo "  (no corpus at $CORPUS: bench/run.sh writes it)"; exit 0; }
BUILD=$BUILD CORPUS=$CORPUS SCALE=$SCALE "$HERE/read.sh"

# make_archives DIR [--copies N]: DIR/batch.mbox (and .maildir, .mh) from DIR/batch/.
make_archives() {
  local dir=$1
  shift
  [ -f "$dir/batch.mbox" ] && return 0
  if [ ! -f "$SHARED/bench/make_archive.py" ]; then
    echo "  (needs ../shared/bench/make_archive.py, not found at $SHARED/bench)"
    exit 0
  fi
  echo "  writing the archives into $dir ..."
  python3 "$SHARED/bench/make_archive.py" "$dir" "$@"
}
make_archives "$CORPUS"
MBOX=$CORPUS/batch.mbox
# The 100,000-message archive lives in a folder of its own beside the corpus's files.
COPIES=$CORPUS/copies10
mkdir -p "$COPIES"
[ -e "$COPIES/batch" ] || ln -s ../batch "$COPIES/batch"

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

COUNT=$(grep -c '^From ' "$MBOX" || true)
BYTES=$(stat -c %s "$MBOX")
LARGEST=$(find "$CORPUS/batch" -maxdepth 1 -name '*.eml' -printf '%s\n' | sort -n | tail -1)
printf 'batch.mbox: %d messages, %.1f MB, largest message %d bytes; medians of %d\n' \
  "$COUNT" "$(awk -v b="$BYTES" 'BEGIN { print b / 1e6 }')" "$LARGEST" "$REPS"

# timed NAME COMMAND...: runs COMMAND under /usr/bin/time; appends "wall cpu peak-KB" to
# $TMP/NAME.times, or prints why it failed and returns 1.
timed() {
  local name=$1
  shift
  if ! /usr/bin/time -f '%e %U %S %M' -o "$TMP/time" "$@" >"$TMP/out" 2>"$TMP/err"; then
    printf '  %-40s failed: %s\n' "$name" "$(grep -v '^Command exited' "$TMP/err" | tail -1)"
    return 1
  fi
  awk '{ print $1, $2 + $3, $4 }' "$TMP/time" >>"$TMP/$name.times"
}

# archive_written FOLDER: the run left an archive's output folder with its index there.
archive_written() {
  if [ -f "$1/batch.html/index.htm" ]; then return 0; fi
  printf '  %-40s failed: no batch.html/index.htm in its output (%d pages)\n' \
    "brevoly-convert" "$(pages "$1")"
  return 1
}

# median NAME FIELD: the median of a column of $TMP/NAME.times.
median() {
  awk -v f="$2" '{ print $f }' "$TMP/$1.times" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# pages FOLDER: the HTML files written there.
pages() { find "$1" -type f \( -name '*.htm' -o -name '*.html' \) | wc -l; }

# listing FOLDER: every file with its sha256 sum and modification time.
listing() {
  (cd "$1" && find . -type f -printf '%P %T@\n' | sort && find . -type f -exec sha256sum {} + | sort -k 2)
}

ours_ok=1 peer_ok=1
for r in $(seq "$REPS"); do
  mkdir "$TMP/ours.$r" "$TMP/peer.$r"
  if [ "$ours_ok" = 1 ]; then
    timed ours "$CLI" --standard -q -j 2 -o "$TMP/ours.$r" "$MBOX" &&
      archive_written "$TMP/ours.$r" || ours_ok=0
  fi
  if [ "$peer_ok" = 1 ]; then
    timed peer mhonarc -quiet -outdir "$TMP/peer.$r" "$MBOX" || peer_ok=0
  fi
  # The last run's outputs stay for the second run and the page counts.
  if [ "$r" -lt "$REPS" ]; then rm -rf "$TMP/ours.$r" "$TMP/peer.$r"; fi
done

report() {
  local name=$1 label=$2 folder=$3
  local t c m
  t=$(median "$name" 1) c=$(median "$name" 2) m=$(median "$name" 3)
  awk -v n="$label" -v t="$t" -v c="$c" -v m="$m" -v p="$(pages "$folder")" -v k="$COUNT" 'BEGIN {
    if (t < 0.005) t = 0.005
    printf "  %-40s %7.2f s wall %7.2f s CPU %8.0f msg/s  peak %7.1f MB  %6d pages\n", n, t, c, k / t, m / 1024, p }'
}
if [ "$ours_ok" = 1 ]; then report ours "brevoly-convert --standard -j 2" "$TMP/ours.$REPS"; fi
if [ "$peer_ok" = 1 ]; then report peer "peer: mhonarc" "$TMP/peer.$REPS"; fi
if [ "$ours_ok" = 1 ] && [ "$peer_ok" = 1 ]; then
  awk -v a="$(median peer 1)" -v b="$(median ours 1)" 'BEGIN {
    if (b < 0.005) b = 0.005
    printf "  ratio: %.1fx the peer'"'"'s speed (aim: at least 50x)\n", a / b }'  # The row of the aims table.
  if [ -n "${BENCH_AIMS:-}" ]; then
    awk -v ow="$(median ours 1)" -v oc="$(median ours 2)" -v pw="$(median peer 1)" \
      -v pc="$(median peer 2)" 'BEGIN {
      if (ow < 0.005) ow = 0.005
      if (oc < 0.005) oc = 0.005
      printf "%-46s %7.3f s %7.3f s | %7.3f s %7.3f s | %6.2fx %6.2fx  >= %-4s %s\n",
        "batch.mbox --standard -j 2 vs mhonarc", ow, oc, pw, pc, pw / ow, pc / oc, "50x",
        (pw / ow >= 50) ? "met" : "MISSED" }' >>"$BENCH_AIMS"
  fi
fi

# The second run: nothing new, nothing rewritten.
if [ "$ours_ok" = 1 ]; then
  out=$TMP/ours.$REPS
  listing "$out" >"$TMP/before"
  if timed second "$CLI" --standard -q -j 2 -o "$out" "$MBOX"; then
    listing "$out" >"$TMP/after"
    same=no
    if cmp -s "$TMP/before" "$TMP/after"; then same=yes; fi
    awk -v t="$(median second 1)" -v m="$(median second 3)" -v s="$same" 'BEGIN {
      printf "  %-40s %7.2f s wall  peak %7.1f MB  every file the same bytes and times: %s\n",
        "second run, nothing changed", t, m / 1024, s }'
  fi
  rm -rf "$TMP/ours.$REPS" "$TMP/peer.$REPS"
fi

# 100,000 messages: peak memory against 64 MB plus the largest message.
make_archives "$COPIES" --copies 10
mkdir "$TMP/copies"
if timed copies "$CLI" --standard -q -j 2 -o "$TMP/copies" "$COPIES/batch.mbox" &&
  archive_written "$TMP/copies"; then
  awk -v k="$((COUNT * 10))" -v t="$(median copies 1)" -v m="$(median copies 3)" -v l="$LARGEST" \
      -v p="$(pages "$TMP/copies")" 'BEGIN {
    aim = 64 + l / 1048576
    printf "  %-40s %7.2f s wall  peak %7.1f MB (aim: at most %.1f MB: %s)  %d pages\n",
      "copies10/batch.mbox, " k " messages", t, m / 1024, aim, (m / 1024 <= aim) ? "met" : "missed", p }'
fi
