# SPDX-License-Identifier: MIT
# Shared by the whole-program sections (convert, batch, hostile): timing under /usr/bin/time,
# medians over runs in which our program and its peer alternate, and the rows of the aims
# table that bench/run.sh prints at the end (BENCH_AIMS, a file; a section run on its own
# prints its own rows only).
#
# Times are wall clock and CPU (user + system, steadier on a busy machine); peak memory is
# the maximum resident set. A ratio is peer time / our time: above 1, we are faster.

BENCH_REPS=${BENCH_REPS:-${REPS:-3}}
BENCH_TMP=$(mktemp -d)
trap 'chmod -R u+w "$BENCH_TMP" 2>/dev/null; rm -rf "$BENCH_TMP"' EXIT

# timed KEY COMMAND...: runs COMMAND (its output discarded) and appends "wall cpu peak-KB"
# to the samples of KEY; prints why it failed and returns 1 otherwise. The wall time comes
# from the clock around it (microseconds), the CPU time from the subshell's children (to the
# millisecond: /usr/bin/time gives only hundredths, too coarse for runs of a few hundredths),
# the peak resident set from /usr/bin/time.
timed() {
  local key=$1
  shift
  if ! (
    t0=$EPOCHREALTIME
    /usr/bin/time -f '%M' -o "$BENCH_TMP/peak" "$@" >/dev/null 2>"$BENCH_TMP/err" || exit 1
    t1=$EPOCHREALTIME
    times >"$BENCH_TMP/times"
    echo "$t0 $t1" >"$BENCH_TMP/clock"
  ); then
    printf '  %-34s failed: %s\n' "$key" "$(grep -v '^Command exited' "$BENCH_TMP/err" | tail -1)"
    return 1
  fi
  # times: the subshell's own user and system time, then its children's ("0m0.012s").
  awk -v peak="$(tail -1 "$BENCH_TMP/peak")" '
    FILENAME ~ /clock$/ { wall = $2 - $1; next }
    FNR == 2 { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); cpu += t[1] * 60 + t[2] } }
    END { printf "%.4f %.4f %d\n", wall, cpu, peak }' "$BENCH_TMP/clock" "$BENCH_TMP/times" \
    >>"$BENCH_TMP/$key.samples"
}

# forget KEY...: drops the samples of KEY.
forget() {
  local key
  for key in "$@"; do rm -f "$BENCH_TMP/$key.samples"; done
}

# median KEY FIELD: the median of a column (1 wall, 2 CPU) of KEY's samples; the largest
# for FIELD 3 (peak memory, KB). A time under a millisecond counts as one.
median() {
  if [ "$2" = 3 ]; then
    awk '{ if ($3 > m) m = $3 } END { print m + 0 }' "$BENCH_TMP/$1.samples"
    return
  fi
  awk -v f="$2" '{ print $f }' "$BENCH_TMP/$1.samples" | sort -g | awk '
    { v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          if (m < 0.001) m = 0.001
          print m }'
}

# range KEY FIELD: "lowest-highest" of a column of KEY's samples.
range() {
  awk -v f="$2" 'NR == 1 || $f < lo { lo = $f } NR == 1 || $f > hi { hi = $f }
    END { printf "%.2f-%.2f", lo, hi }' "$BENCH_TMP/$1.samples"
}

has_samples() { [ -s "$BENCH_TMP/$1.samples" ]; }

# sample_row LABEL KEY AMOUNT: a line of KEY's medians: wall and CPU seconds, AMOUNT (bytes
# in MB, or messages) per second of wall time, and the peak in MB.
sample_row() {
  has_samples "$2" || return 0
  awk -v n="$1" -v t="$(median "$2" 1)" -v c="$(median "$2" 2)" -v m="$(median "$2" 3)" \
    -v a="$3" 'BEGIN { printf "  %-34s %9.2f %9.2f %9.1f %9.1f\n", n, t, c, a / t, m / 1024 }'
}

ratio() { awk -v p="$1" -v o="$2" 'BEGIN { printf "%.2f", p / o }'; }

# aim ROW OURS PEER NEED: a row of the aims table: our KEY against the peer's KEY, judged on
# the median wall-time ratio (the CPU ratio beside it), NEED the ratio aimed at ("-": a row
# shown for comparison, with no aim of its own).
aim() {
  local row=$1 ours=$2 peer=$3 need=$4 line
  if ! has_samples "$ours" || ! has_samples "$peer"; then
    line=$(printf '%-46s %s' "$row" "not measured")
  else
    local ow oc pw pc r rc
    ow=$(median "$ours" 1) oc=$(median "$ours" 2) pw=$(median "$peer" 1) pc=$(median "$peer" 2)
    r=$(ratio "$pw" "$ow") rc=$(ratio "$pc" "$oc")
    line=$(awk -v n="$row" -v ow="$ow" -v oc="$oc" -v pw="$pw" -v pc="$pc" -v r="$r" \
      -v rc="$rc" -v need="$need" 'BEGIN {
      if (need == "-") verdict = "(no aim)"; else verdict = (r >= need) ? "met" : "MISSED"
      printf "%-46s %7.3f s %7.3f s | %7.3f s %7.3f s | %6.2fx %6.2fx  >= %-4s %s",
        n, ow, oc, pw, pc, r, rc, need "x", verdict }')
  fi
  printf '%s\n' "$line"
  [ -n "${BENCH_AIMS:-}" ] && printf '%s\n' "$line" >>"$BENCH_AIMS"
  return 0
}

# aim_header: the heading of aim rows.
aim_header() {
  printf '%-46s %9s %9s | %9s %9s | %7s %7s\n' "row (ours vs peer, medians)" "our wall" "our CPU" \
    "peer wall" "peer CPU" "wall" "CPU"
}

# memory ROW KEY BYTES: a memory row: the largest peak of KEY against the aim of the
# message's size + 16 MiB.
memory() {
  local row=$1 key=$2 bytes=$3 line
  has_samples "$key" || return 0
  line=$(awk -v n="$row" -v k="$(median "$key" 3)" -v b="$bytes" 'BEGIN {
    peak = k / 1024; limit = b / 1048576 + 16
    printf "%-46s %9.1f MB peak, aim <= %8.1f MB  %s", n, peak, limit,
      (peak <= limit) ? "met" : "MISSED" }')
  printf '%s\n' "$line"
  [ -n "${BENCH_MEMORY:-}" ] && printf '%s\n' "$line" >>"$BENCH_MEMORY"
  return 0
}
