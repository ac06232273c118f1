#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs each fuzz target for SECONDS (default 180) and prints its figures.
#   fuzz/run.sh BUILD [SECONDS] [TARGET...]      TARGET: decode scan_page convert standard
# Seeds: the real messages of the shared corpus (copied into BUILD/seeds/, when the shared
# folder is there), the test fixtures and the kept regression inputs. What a run learns
# stays in BUILD/corpus/<target>/; a crashing input is written to BUILD/artifacts/ and the
# script exits 1. Runs at the lowest priority (NICE="" to run at normal priority).
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD=$(cd "${1:?usage: run.sh BUILD [SECONDS] [TARGET...]}" && pwd)
SECONDS_EACH=${2:-180}
shift $(( $# >= 2 ? 2 : 1 ))
TARGETS=${*:-decode scan_page convert standard}
SHARED=${BREVOLY_SHARED_DIR:-$ROOT/../shared}
NICE=${NICE-nice -n 19}

status=0
mkdir -p "$BUILD/artifacts" "$BUILD/logs"
if [ ! -d "$SHARED/corpus/real" ]; then
  echo "warning: seeds need ../shared/corpus/real (not found at $SHARED/corpus/real);" \
    "seeding from the test fixtures and tests/regress/inputs only" >&2
fi
for t in $TARGETS; do
  bin="$BUILD/fuzz_$t"
  [ -x "$bin" ] || { echo "fuzz_$t: not built"; status=1; continue; }
  seeds="$BUILD/seeds/$t"
  corpus="$BUILD/corpus/$t"
  rm -rf "$seeds"
  mkdir -p "$seeds" "$corpus"
  if [ -d "$SHARED/corpus/real" ]; then
    find "$SHARED/corpus/real" -type f ! -name '*.md' -exec cp {} "$seeds/" \;
  fi
  for d in "$ROOT/tests/fixtures" "$ROOT/tests/regress/inputs"; do
    [ -d "$d" ] || continue
    find "$d" -type f -size -1M | while read -r f; do
      cp "$f" "$seeds/$(echo "${f#"$d"/}" | tr '/' '_')"
    done
  done
  case $t in
    decode) maxlen=16384 ;;
    *)      maxlen=131072 ;;
  esac
  log="$BUILD/logs/$t.log"
  # The conversion target writes files at every run: a memory file system is faster.
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    scratch=/dev/shm/brevoly-fuzz-$$-$t
  else
    scratch="$BUILD/scratch/$t"
  fi
  rm -rf "$scratch"
  mkdir -p "$scratch"
  BREVOLY_FUZZ_SCRATCH="$scratch" \
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    $NICE "$bin" -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=2560 \
      -max_len=$maxlen -dict="$HERE/mail.dict" -print_final_stats=1 \
      -artifact_prefix="$BUILD/artifacts/$t-" "$corpus" "$seeds" >"$log" 2>&1
  rc=$?
  rm -rf "$scratch"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(echo "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  units=$(ls "$corpus" | wc -l)
  if [ $rc -eq 0 ]; then
    printf 'fuzz_%-10s %4ss  %10s execs  cov %6s  ft %6s  corpus %5s  ok\n' \
      "$t" "$SECONDS_EACH" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$units"
  else
    status=1
    printf 'fuzz_%-10s FAILED (exit %d), see %s\n' "$t" "$rc" "$log"
    grep -E 'ERROR|check failed|SUMMARY|Test unit written' "$log" | head -5
  fi
done
exit $status
