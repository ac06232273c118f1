#!/bin/sh
# SPDX-License-Identifier: MIT
# Every text of the window has its translation: lupdate run over the window's sources into
# a copy of each translation file must find nothing new, nothing changed and nothing gone.
# Usage: translations_complete.sh LUPDATE SOURCE-DIR TS-FILE...
set -e
lupdate=$1
src=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for ts in "$@"; do
  copy="$scratch/$(basename "$ts")"
  cp "$ts" "$copy"
  "$lupdate" -silent -I "$src" -locations none "$src/app" -ts "$copy"
  if grep -q -e 'type="unfinished"' -e 'type="vanished"' -e 'type="obsolete"' "$copy"; then
    echo "$ts: texts without a translation, or translations of texts that are gone:"
    grep -B 3 -e 'type="unfinished"' -e 'type="vanished"' -e 'type="obsolete"' "$copy" |
      grep -e '<source>' || true
    status=1
  fi
done
exit $status
