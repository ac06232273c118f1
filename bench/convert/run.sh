#!/bin/bash
# SPDX-License-Identifier: MIT
# Whole-file conversion: brevoly-convert as a process on each file of the corpus (MB/s and
# peak memory) and on the batch/ folder in one process (messages per second), each next to
# the same-run figure of a peer tool on the same input:
#   b64-*.eml, qp-html.eml   ripmime -i FILE -d DIR          (MIME unpacking)
#   uu-10m.eml               uudecode -o OUT FILE            (sharutils)
#   text-jis.eml, text-euc.eml  iconv -f ISO-2022-JP|EUC-JP -t CP932 on the body alone
#   batch/                   uudeview -i -a -p DIR batch/*   (the only peer that decodes it all)
# Times are the best of a few runs: wall clock, and CPU (user + system, steadier on a busy
# machine); peak memory is the maximum resident set that /usr/bin/time -v reports. Ratios
# are peer time / our time (above 1: we are faster). The batch row gives messages per second.
set -e
CONVERT=$BUILD/brevoly-convert
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$HERE/../..
if [ ! -x "$CONVERT" ]; then
  echo "brevoly-convert is not built in $BUILD" >&2
  exit 1
fi
# The peers (make deps leaves them out); /usr/bin/time for the peak memory.
"$ROOT/tools/deps.sh" ripmime sharutils uudeview mhonarc time

REPS=${BENCH_REPS:-3}
TMP=$(mktemp -d)
trap 'chmod -R u+w "$TMP"; rm -rf "$TMP"' EXIT

now() { date +%s.%N; }

# run_timed RESULT_VAR CMD...: runs CMD under /usr/bin/time -v; sets RESULT_VAR to
# "wall_seconds cpu_seconds peak_kB" (the command's output is discarded).
run_timed() {
  local var=$1
  shift
  local t0 t1
  t0=$(now)
  /usr/bin/time -v -o "$TMP/time.txt" "$@" >/dev/null 2>"$TMP/stderr.txt" || true
  t1=$(now)
  printf -v "$var" '%s' "$(awk -F': ' -v a="$t0" -v b="$t1" '
    /User time/ { cpu += $2 } /System time/ { cpu += $2 } /Maximum resident set size/ { kb = $2 }
    END { printf "%.4f %.4f %d", b - a, cpu, kb }' "$TMP/time.txt")"
}

# best WALL_VAR CPU_VAR KB_VAR SETUP CMD...: REPS runs of CMD, SETUP (a shell function)
# before each; the best wall time, the best CPU time (user + system) and the largest peak.
best() {
  local wvar=$1 cvar=$2 kvar=$3 setup=$4
  shift 4
  local bw=999999 bc=999999 bk=0 r w c k
  for ((i = 0; i < REPS; i++)); do
    $setup
    run_timed r "$@"
    read -r w c k <<<"$r"
    bw=$(awk -v a="$w" -v b="$bw" 'BEGIN { print (a < b) ? a : b }')
    bc=$(awk -v a="$c" -v b="$bc" 'BEGIN { print (a < b) ? a : b }')
    [ "${k:-0}" -gt "$bk" ] && bk=$k
  done
  # A CPU time below the clock's 10 ms resolution counts as 5 ms.
  bc=$(awk -v c="$bc" 'BEGIN { print (c < 0.005) ? 0.005 : c }')
  printf -v "$wvar" '%s' "$bw"
  printf -v "$cvar" '%s' "$bc"
  printf -v "$kvar" '%s' "$bk"
}

mbps() { awk -v s="$1" -v t="$2" 'BEGIN { printf "%.1f", s / t / 1e6 }'; }
ratio() { awk -v p="$1" -v o="$2" 'BEGIN { printf "%.2f", p / o }'; }

SUMMARY=""
aim() {  # aim NAME WALL_RATIO CPU_RATIO NEEDED
  local verdict
  verdict=$(awk -v r="$2" -v n="$4" 'BEGIN { print (r >= n) ? "met" : "MISSED" }')
  SUMMARY+=$(printf '%-42s %6sx wall, %6sx CPU (aim >= %sx)  %s' "$1" "$2" "$3" "$4" \
    "$verdict")$'\n'
}

printf '%-13s %8s | %9s %7s %8s %8s | %-8s %9s %7s | %6s %6s\n' \
  file "size MB" "ours MB/s" "CPU s" "peak MB" "limit MB" peer "MB/s" "CPU s" wall CPU
MEMORY=""

WORK=$TMP/work
OUT=$TMP/out
clean_work() { rm -rf "$WORK"/*.htm "$WORK"/*.files "$WORK"/本文.htm; }
clean_out() { rm -rf "$OUT"; mkdir -p "$OUT"; }

for name in text-jis.eml text-euc.eml b64-100m.eml b64-10m.eml uu-10m.eml qp-html.eml; do
  src=$CORPUS/$name
  [ -f "$src" ] || continue
  size=$(stat -c %s "$src")
  rm -rf "$WORK"
  mkdir -p "$WORK"
  cp "$src" "$WORK/$name"
  best ot oc ok clean_work "$CONVERT" -q "$WORK/$name"
  limit=$(awk -v s="$size" 'BEGIN { printf "%.1f", (2 * s + 16 * 1048576) / 1048576 }')
  peak=$(awk -v k="$ok" 'BEGIN { printf "%.1f", k / 1024 }')
  psize=$size
  case $name in
    text-jis.eml | text-euc.eml)
      enc=ISO-2022-JP
      [ "$name" = text-euc.eml ] && enc=EUC-JP
      python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); i = d.find(b"\r\n\r\n"); open(sys.argv[2], "wb").write(d[i + 4:])' \
        "$src" "$TMP/body.txt"
      psize=$(stat -c %s "$TMP/body.txt")
      peer=iconv
      best pt pc pk clean_out sh -c "iconv -c -f $enc -t CP932 '$TMP/body.txt' > '$OUT/body.sjis'"
      ;;
    uu-10m.eml)
      peer=uudecode
      best pt pc pk clean_out uudecode -o "$OUT/file.bin" "$src"
      ;;
    *)
      peer=ripmime
      best pt pc pk clean_out ripmime -i "$src" -d "$OUT"
      ;;
  esac
  r=$(ratio "$pt" "$ot")
  rc=$(ratio "$pc" "$oc")
  printf '%-13s %8.1f | %9s %7.3f %8s %8s | %-8s %9s %7.3f | %5sx %5sx\n' "$name" \
    "$(awk -v s="$size" 'BEGIN { print s / 1e6 }')" "$(mbps "$size" "$ot")" "$oc" "$peak" \
    "$limit" "$peer" "$(mbps "$psize" "$pt")" "$pc" "$r" "$rc"
  MEMORY+=$(awk -v p="$peak" -v l="$limit" -v n="$name" \
    'BEGIN { printf "%-44s %7.1f MB (limit %.1f MB)  %s", "peak memory " n, p, l, (p <= l) ? "met" : "MISSED" }')$'\n'
  case $name in
    b64-100m.eml) aim "b64-100m.eml vs ripmime" "$r" "$rc" 2 ;;
    uu-10m.eml) aim "uu-10m.eml vs uudecode" "$r" "$rc" 1 ;;
    text-jis.eml) aim "text-jis.eml page vs iconv (body)" "$r" "$rc" 1 ;;
    text-euc.eml) aim "text-euc.eml page vs iconv (body)" "$r" "$rc" 1 ;;
    qp-html.eml) aim "qp-html.eml vs ripmime" "$r" "$rc" 1 ;;
  esac
  rm -rf "$WORK" "$OUT"
done

if [ -d "$CORPUS/batch" ]; then
  count=$(find "$CORPUS/batch" -maxdepth 1 -type f -name '*.eml' | wc -l)
  fresh_batch() { rm -rf "$WORK"; mkdir -p "$WORK"; cp "$CORPUS"/batch/*.eml "$WORK"/; }
  best ot oc ok fresh_batch sh -c "cd '$WORK' && exec '$CONVERT' -q -- *.eml"
  best pt pc pk clean_out sh -c "cd '$CORPUS/batch' && exec uudeview -i -a -p '$OUT' *.eml"
  r=$(ratio "$pt" "$ot")
  rc=$(ratio "$pc" "$oc")
  printf '%-13s %8s | %9s %7.3f %8.1f %8s | %-8s %9s %7.3f | %5sx %5sx\n' "batch/" \
    "$count" "$(awk -v n="$count" -v t="$ot" 'BEGIN { printf "%.0f/s", n / t }')" "$oc" \
    "$(awk -v k="$ok" 'BEGIN { print k / 1024 }')" "" uudeview \
    "$(awk -v n="$count" -v t="$pt" 'BEGIN { printf "%.0f/s", n / t }')" "$pc" "$r" "$rc"
  aim "batch/ (messages/s) vs uudeview -i -a -p" "$r" "$rc" 1
  rm -rf "$WORK" "$OUT"
fi

echo
echo "Aims (same-run ratios, peer time / our time; judged on wall time):"
printf '%s' "$SUMMARY"
printf '%s' "$MEMORY"
