#!/bin/bash
# SPDX-License-Identifier: MIT
# Hostile sizes: a 200 MB single line, a 100 MB line with an attachment, 20 MB of empty
# lines, 10^7 CR LF lines, a 100 MB quoted-printable body, 10^5 parts, 10^5 encoded words in
# one header and a 1.4 GB message holding a 1 GiB attachment (a tenth and no huge message
# with BENCH_SCALE=small), each converted by brevoly-convert next to munpack -t on the same file
# in this run: wall time, MB/s and peak memory (the aim: at most 2 x the message + 16 MB).
set -e
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
"$ROOT/tools/deps.sh" mpack time >/dev/null
CLI=$BUILD/brevoly-convert
[ -x "$CLI" ] || { echo "  (brevoly-convert is not built)"; exit 0; }
DATA=$CORPUS/../hostile-$SCALE
if [ ! -f "$DATA/qp-body.eml" ]; then
  python3 "$HERE/make_hostile.py" "$DATA" --scale "$SCALE"
fi
TMP=$(mktemp -d)
trap 'chmod -R u+w "$TMP"; rm -rf "$TMP"' EXIT

# run NAME FILE COMMAND...: COMMAND (with the message's copy as its last argument) in a
# fresh folder holding only a copy of FILE.
run() {
  local name=$1 file=$2 t mem bytes
  shift 2
  rm -rf "$TMP/work"
  mkdir "$TMP/work"
  cp "$file" "$TMP/work/"
  bytes=$(stat -c %s "$file")
  if ! (cd "$TMP/work" && /usr/bin/time -f '%e %M' -o "$TMP/time" "$@" "$(basename "$file")" \
        >/dev/null 2>"$TMP/err"); then
    printf '  %-30s failed: %s\n' "$name" "$(tail -1 "$TMP/err")"
    return
  fi
  read -r t mem <"$TMP/time"
  awk -v n="$name" -v t="$t" -v m="$mem" -v b="$bytes" 'BEGIN {
    if (t < 0.005) t = 0.005
    printf "  %-30s %7.2f s %8.1f MB/s   peak %8.1f MB   (aim %.1f MB)\n", n, t, b / t / 1e6,
      m / 1024, 2 * b / 1048576 + 16 }'
}

for f in long-line line-attach empty-lines crlf-lines qp-body many-parts many-words huge-attach; do
  [ -f "$DATA/$f.eml" ] || continue
  printf '%s.eml: %.1f MB\n' "$f" "$(stat -c %s "$DATA/$f.eml" | awk '{ print $1 / 1e6 }')"
  run "brevoly-convert" "$DATA/$f.eml" "$CLI"
  run "brevoly-convert --standard" "$DATA/$f.eml" "$CLI" --standard
  run "peer: munpack -t" "$DATA/$f.eml" munpack -q -t
done
