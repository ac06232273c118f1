#!/bin/sh
# SPDX-License-Identifier: MIT
# make run: converts the files given, or a fresh copy of examples/ into out/.
# Usage: tools/run.sh PATH/TO/brevoly-convert [FILE...]
set -e
if [ ! -x "$1" ]; then
  echo "run.sh: $1 is not built" >&2
  exit 1
fi
CONVERT=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
if [ $# -gt 0 ]; then
  exec "$CONVERT" "$@"
fi

# No files: a fresh copy of the examples, converted where they stand.
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$ROOT/out
rm -rf "$OUT"
mkdir -p "$OUT"
cp "$ROOT"/examples/* "$OUT"/
status=0
(cd "$OUT" && "$CONVERT" -- *) || status=$?
echo
echo "The pages are in $OUT/ (open them in a browser):"
for page in "$OUT"/*.htm; do
  [ -e "$page" ] && echo "  $page"
done
exit $status
