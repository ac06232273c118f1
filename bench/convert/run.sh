#!/bin/bash
# SPDX-License-Identifier: MIT
# Whole-file conversion: brevoly-convert as a process on each file of the corpus, by the
# default reading and by the standards reading (--standard), next to a peer tool on the same
# input in the same run, the three alternating, medians of BENCH_REPS runs (default 3):
#   b64-*.eml, qp-html.eml      ripmime -i FILE -d DIR          (MIME unpacking)
#   uu-10m.eml                  uudecode -o OUT FILE            (sharutils)
#   text-jis.eml, text-euc.eml  iconv -f ISO-2022-JP|EUC-JP -t CP932 on the body alone
# Each row gives wall and CPU time (user + system) and the ratio peer time / our time; peak
# memory is judged against the message's size + 16 MiB.
set -e
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
SCALE=${SCALE:-${BENCH_SCALE:-full}}
CORPUS=${CORPUS:-${BENCH_CORPUS:-$ROOT/bench-corpus/$SCALE}}
CONVERT=$BUILD/brevoly-convert
[ -x "$CONVERT" ] || { echo "  (brevoly-convert is not built)"; exit 0; }
# The peers (make deps leaves them out); /usr/bin/time for the peak memory.
"$ROOT/tools/deps.sh" ripmime sharutils time >/dev/null
# shellcheck source=../lib.sh
. "$HERE/../lib.sh"

WORK=$BENCH_TMP/work
OUT=$BENCH_TMP/out
fresh_work() { rm -rf "$WORK"; mkdir -p "$WORK"; cp "$1" "$WORK/"; }
fresh_out() { rm -rf "$OUT"; mkdir -p "$OUT"; }

# The aim for each file: the peer's time over ours (b64-10m.eml: for comparison only).
declare -A NEED=([b64-100m.eml]=3 [b64-10m.eml]=- [uu-10m.eml]=1.5 [text-jis.eml]=1.5
  [text-euc.eml]=1.5 [qp-html.eml]=2)

echo "medians of $BENCH_REPS runs, ours and the peer alternating"
aim_header
for name in text-jis.eml text-euc.eml b64-100m.eml b64-10m.eml uu-10m.eml qp-html.eml; do
  src=$CORPUS/$name
  [ -f "$src" ] || continue
  size=$(stat -c %s "$src")
  case $name in
    text-jis.eml | text-euc.eml)
      enc=ISO-2022-JP
      [ "$name" = text-euc.eml ] && enc=EUC-JP
      python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); i = d.find(b"\r\n\r\n"); open(sys.argv[2], "wb").write(d[i + 4:])' \
        "$src" "$BENCH_TMP/body.txt"
      peer=iconv
      peer_cmd=(sh -c "iconv -c -f $enc -t CP932 '$BENCH_TMP/body.txt' > '$OUT/body.sjis'")
      ;;
    uu-10m.eml)
      peer=uudecode
      peer_cmd=(uudecode -o "$OUT/file.bin" "$src")
      ;;
    *)
      peer=ripmime
      peer_cmd=(ripmime -i "$src" -d "$OUT")
      ;;
  esac
  forget ours std peer
  for ((i = 0; i < BENCH_REPS; i++)); do
    fresh_work "$src"
    timed ours "$CONVERT" -q "$WORK/$name" || break
    fresh_work "$src"
    timed std "$CONVERT" --standard -q "$WORK/$name" || break
    fresh_out
    timed peer "${peer_cmd[@]}" || break
  done
  aim "$name vs $peer" ours peer "${NEED[$name]}"
  aim "$name --standard vs $peer" std peer "${NEED[$name]}"
  memory "peak memory $name" ours "$size"
  memory "peak memory $name --standard" std "$size"
  rm -rf "$WORK" "$OUT"
done
