#!/bin/bash
# SPDX-License-Identifier: MIT
# make bench: writes the benchmark corpus once, then runs every section under bench/*/run.sh.
# Each section prints our figure next to the same-run figure of a peer tool.
# BENCH_SCALE=small for a quick run.
set -e
BUILD=$(cd "${1:-build}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
SHARED=${BREVOLY_SHARED_DIR:-$HERE/../../shared}
SCALE=${BENCH_SCALE:-full}
CORPUS=${BENCH_CORPUS:-$HERE/../bench-corpus/$SCALE}
if [ ! -f "$CORPUS/manifest.json" ]; then
  if [ ! -f "$SHARED/bench/make_corpus.py" ]; then
    echo "make bench needs ../shared/bench (not found at $SHARED/bench)" >&2
    exit 1
  fi
  echo "Writing the $SCALE benchmark corpus into $CORPUS ..."
  mkdir -p "$CORPUS"
  python3 "$SHARED/bench/make_corpus.py" "$CORPUS" --scale "$SCALE"
fi
# The sections add their rows of the aims (ours against a peer in the same run) and of peak
# memory to these files; all of them are printed again at the end.
BENCH_AIMS=$(mktemp)
BENCH_MEMORY=$(mktemp)
trap 'rm -f "$BENCH_AIMS" "$BENCH_MEMORY"' EXIT
export BUILD CORPUS SCALE BENCH_AIMS BENCH_MEMORY
for section in "$HERE"/*/run.sh; do
  echo
  echo "== $(basename "$(dirname "$section")")"
  bash "$section"
done
echo
echo "== aims (same run; ratio = peer time / our time, judged on the wall-time median)"
(. "$HERE/lib.sh" && aim_header)
cat "$BENCH_AIMS"
echo
cat "$BENCH_MEMORY"
printf '\n%d of %d aims met\n' "$(cat "$BENCH_AIMS" "$BENCH_MEMORY" | grep -c ' met$' || true)" \
  "$(cat "$BENCH_AIMS" "$BENCH_MEMORY" | grep -c ' \(met\|MISSED\|not measured\)$' || true)"
