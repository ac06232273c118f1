#!/bin/bash
# Whole-file conversion: brevoly-convert as a process on each file of the corpus (MB/s and
# peak memory) and on the batch/ folder in one process (messages per second), each next to
# the same-run figure of a peer tool on the same input:
#   b64-*.eml, qp-html.eml   ripmime -i FILE -d DIR          (MIME unpacking)
#   uu-10m.eml               uudecode -o OUT FILE            (sharutils)
#   text-jis.eml, text-euc.eml  iconv -f ISO-2022-JP|EUC-JP -t CP932 on the body alone
#   batch/                   uudeview -i -a -p DIR batch/*   (the only peer that decodes it all)
# Times are the best of a few runs (wall clock); peak memory is the maximum resident set
# that /usr/bin/time -v reports. Ratios are peer time / our time (above 1: we are faster).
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
# "seconds peak_kB" (the command's output is discarded).
run_timed() {
  local var=$1
  shift
  local t0 t1 kb
  t0=$(now)
  /usr/bin/time -v -o "$TMP/time.txt" "$@" >/dev/null 2>"$TMP/stderr.txt" || true
  t1=$(now)
  kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$TMP/time.txt")
  printf -v "$var" '%s %s' "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')" "$kb"
}

# best TIME_VAR KB_VAR SETUP CMD...: REPS runs of CMD, SETUP (a shell function) before each;
# the best time and the largest peak.
best() {
  local tvar=$1 kvar=$2 setup=$3
  shift 3
  local bt=999999 bk=0 r t k
  for ((i = 0; i < REPS; i++)); do
    $setup
    run_timed r "$@"
    t=${r% *}
    k=${r#* }
    bt=$(awk -v a="$t" -v b="$bt" 'BEGIN { print (a < b) ? a : b }')
    [ "${k:-0}" -gt "$bk" ] && bk=$k
  done
  printf -v "$tvar" '%s' "$bt"
  printf -v "$kvar" '%s' "$bk"
}

mbps() { awk -v s="$1" -v t="$2" 'BEGIN { printf "%.1f", s / t / 1e6 }'; }
ratio() { awk -v p="$1" -v o="$2" 'BEGIN { printf "%.2f", p / o }'; }

SUMMARY=""
aim() {  # aim NAME RATIO NEEDED
  local verdict
  verdict=$(awk -v r="$2" -v n="$3" 'BEGIN { print (r >= n) ? "met" : "MISSED" }')
  SUMMARY+=$(printf '%-44s %7sx (aim >= %sx)  %s' "$1" "$2" "$3" "$verdict")$'\n'
}

printf '%-14s %9s | %10s %9s %9s | %-10s %10s | %7s\n' \
  file "size MB" "ours MB/s" "peak MB" "limit MB" peer "peer MB/s" ratio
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
  best ot ok clean_work "$CONVERT" -q "$WORK/$name"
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
      best pt pk clean_out sh -c "iconv -c -f $enc -t CP932 '$TMP/body.txt' > '$OUT/body.sjis'"
      ;;
    uu-10m.eml)
      peer=uudecode
      best pt pk clean_out uudecode -o "$OUT/file.bin" "$src"
      ;;
    *)
      peer=ripmime
      best pt pk clean_out ripmime -i "$src" -d "$OUT"
      ;;
  esac
  r=$(ratio "$pt" "$ot")
  printf '%-14s %9.1f | %10s %9s %9s | %-10s %10s | %6sx\n' "$name" \
    "$(awk -v s="$size" 'BEGIN { print s / 1e6 }')" "$(mbps "$size" "$ot")" "$peak" "$limit" \
    "$peer" "$(mbps "$psize" "$pt")" "$r"
  MEMORY+=$(awk -v p="$peak" -v l="$limit" -v n="$name" \
    'BEGIN { printf "%-44s %7.1f MB (limit %.1f MB)  %s", "peak memory " n, p, l, (p <= l) ? "met" : "MISSED" }')$'\n'
  case $name in
    b64-100m.eml) aim "b64-100m.eml vs ripmime" "$r" 2 ;;
    uu-10m.eml) aim "uu-10m.eml vs uudecode" "$r" 1 ;;
    text-jis.eml) aim "text-jis.eml page vs iconv (body)" "$r" 1 ;;
    text-euc.eml) aim "text-euc.eml page vs iconv (body)" "$r" 1 ;;
    qp-html.eml) aim "qp-html.eml vs ripmime" "$r" 1 ;;
  esac
  rm -rf "$WORK" "$OUT"
done

if [ -d "$CORPUS/batch" ]; then
  count=$(find "$CORPUS/batch" -maxdepth 1 -type f -name '*.eml' | wc -l)
  fresh_batch() { rm -rf "$WORK"; mkdir -p "$WORK"; cp "$CORPUS"/batch/*.eml "$WORK"/; }
  best ot ok fresh_batch sh -c "cd '$WORK' && exec '$CONVERT' -q -- *.eml"
  best pt pk clean_out sh -c "cd '$CORPUS/batch' && exec uudeview -i -a -p '$OUT' *.eml"
  r=$(ratio "$pt" "$ot")
  printf '%-14s %9s | %10s %9.1f %9s | %-10s %10s | %6sx\n' "batch/" "$count msg" \
    "$(awk -v n="$count" -v t="$ot" 'BEGIN { printf "%.0f msg/s", n / t }')" \
    "$(awk -v k="$ok" 'BEGIN { print k / 1024 }')" "" uudeview \
    "$(awk -v n="$count" -v t="$pt" 'BEGIN { printf "%.0f msg/s", n / t }')" "$r"
  aim "batch/ in one process vs uudeview -i -a -p" "$r" 1
  rm -rf "$WORK" "$OUT"
fi

echo
echo "Aims (same-run ratios, peer time / our time):"
printf '%s' "$SUMMARY"
printf '%s' "$MEMORY"
