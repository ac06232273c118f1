#!/bin/bash
# SPDX-License-Identifier: MIT
# Hostile sizes: a 200 MB single line, a 100 MB line with an attachment, 20 MB of empty
# lines, 10^7 CR LF lines, a 100 MB quoted-printable body, 10^5 parts, 10^5 encoded words in
# one header and a 1.4 GB message holding a 1 GiB attachment (a tenth and no huge message
# with BENCH_SCALE=small), each converted by brevoly-convert (both readings) next to
# munpack -t on the same file in this run, alternating, medians of BENCH_REPS runs (the
# 1.4 GB message once): wall and CPU time and peak memory, against the aim of the message's
# size + 16 MiB. The 10^5 parts are an aim of their own: at least munpack's speed.
set -e
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
SCALE=${SCALE:-${BENCH_SCALE:-full}}
CORPUS=${CORPUS:-${BENCH_CORPUS:-$ROOT/bench-corpus/$SCALE}}
"$ROOT/tools/deps.sh" mpack time >/dev/null
CLI=$BUILD/brevoly-convert
[ -x "$CLI" ] || { echo "  (brevoly-convert is not built)"; exit 0; }
DATA=$CORPUS/../hostile-$SCALE
if [ ! -f "$DATA/qp-body.eml" ]; then
  python3 "$HERE/make_hostile.py" "$DATA" --scale "$SCALE"
fi
# shellcheck source=../lib.sh
. "$HERE/../lib.sh"
WORK=$BENCH_TMP/work

# run KEY FILE COMMAND...: COMMAND (with the message's copy as its last argument) in a fresh
# folder holding only a copy of FILE.
run() {
  local key=$1 file=$2
  shift 2
  rm -rf "$WORK"
  mkdir "$WORK"
  cp "$file" "$WORK/"
  (cd "$WORK" && timed "$key" "$@" "$(basename "$file")") || true
  rm -rf "$WORK"
}

printf '%-36s %9s %9s %9s %9s\n' "" "wall s" "CPU s" "MB/s" "peak MB"
for f in long-line line-attach empty-lines crlf-lines qp-body many-parts many-words huge-attach; do
  file=$DATA/$f.eml
  [ -f "$file" ] || continue
  bytes=$(stat -c %s "$file")
  reps=$BENCH_REPS
  [ "$f" = huge-attach ] && reps=1
  forget ours std peer
  for ((i = 0; i < reps; i++)); do
    run ours "$file" "$CLI" -q
    run std "$file" "$CLI" -q --standard
    run peer "$file" munpack -q -t
  done
  printf '%s.eml: %.1f MB\n' "$f" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')"
  mb=$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')
  sample_row "brevoly-convert" ours "$mb"
  sample_row "brevoly-convert --standard" std "$mb"
  sample_row "peer: munpack -t" peer "$mb"
  if [ "$f" = many-parts ]; then
    aim "$f.eml vs munpack -t" ours peer 1
    aim "$f.eml --standard vs munpack -t" std peer 1
  fi
  memory "peak memory $f.eml" ours "$bytes"
  memory "peak memory $f.eml --standard" std "$bytes"
done
