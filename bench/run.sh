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
export BUILD CORPUS SCALE
for section in "$HERE"/*/run.sh; do
  echo
  echo "== $(basename "$(dirname "$section")")"
  bash "$section"
done
