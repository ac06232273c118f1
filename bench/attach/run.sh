#!/bin/bash
# SPDX-License-Identifier: MIT
# Attachment extraction: ExtractAttachment on the 100 MiB base64 attachment (b64-100m.eml)
# and the 10 MiB uuencoded one (uu-10m.eml), MB/s of encoded text and memory. Peers, on the
# same encoded block cut out of the same message: "base64 -d -i" and sharutils' uudecode.
set -e
BIN=$BUILD/bench/attach/attach_bench
if ! command -v uudecode >/dev/null; then
  (apt-get install -y -qq sharutils >/dev/null 2>&1 ||
    (apt-get update -qq >/dev/null 2>&1 && apt-get install -y -qq sharutils >/dev/null 2>&1)) ||
    echo "uudecode (sharutils) not installed; its figure is left out"
fi
TMP=$(mktemp -d)
trap 'chmod -R u+w "$TMP"; rm -rf "$TMP"' EXIT

# Cuts the encoded block of MESSAGE out into FILE and prints its size, the decoded size and
# the decoded sha256 from the corpus manifest.
cut_block() {
  python3 - "$CORPUS/manifest.json" "$1" "$2" <<'PY'
import json, sys
manifest, name, dest = sys.argv[1:]
att = json.load(open(manifest))["files"][name]["attachments"][0]
with open(manifest.rsplit("/", 1)[0] + "/" + name, "rb") as f:
    f.seek(att["encoded_offset"])
    block = f.read(att["encoded_length"])
open(dest, "wb").write(block)
print(len(block), att["size"], att["sha256"])
PY
}

check() {  # FILE SIZE SHA256 LABEL
  local got
  got=$(sha256sum "$1" | cut -d' ' -f1)
  [ "$got" = "$3" ] && [ "$(stat -c %s "$1")" = "$2" ] || echo "  MISMATCH: $4 output differs from the manifest"
}

for kind in ${KINDS:-base64 uu}; do
  if [ $kind = base64 ]; then msg=b64-100m.eml; else msg=uu-10m.eml; fi
  [ -f "$CORPUS/$msg" ] || { echo "$msg missing from $CORPUS"; continue; }
  mkdir -p "$TMP/ours" "$TMP/peer"
  read -r bytes size sha < <(cut_block "$msg" "$TMP/block.$kind")
  reps=3; [ $kind = uu ] && reps=9
  if [ $kind = base64 ]; then
    "$BIN" "$CORPUS/$msg" $kind "$TMP/ours" "$bytes" $reps "base64 -d -i (same block)" \
      "base64 -d -i '$TMP/block.base64' > '$TMP/peer/data.bin'"
    check "$TMP/ours/data.bin" "$size" "$sha" ExtractAttachment
    check "$TMP/peer/data.bin" "$size" "$sha" "base64 -d -i"
  elif command -v uudecode >/dev/null; then
    "$BIN" "$CORPUS/$msg" $kind "$TMP/ours" "$bytes" $reps "uudecode (same block)" \
      "rm -f '$TMP/peer/file.bin'; uudecode -o '$TMP/peer/file.bin' '$TMP/block.uu'"
    check "$TMP/ours/file.bin" "$size" "$sha" ExtractAttachment
    check "$TMP/peer/file.bin" "$size" "$sha" uudecode
  else
    "$BIN" "$CORPUS/$msg" $kind "$TMP/ours" "$bytes" $reps
    check "$TMP/ours/file.bin" "$size" "$sha" ExtractAttachment
  fi
  chmod -R u+w "$TMP/ours" "$TMP/peer"
  rm -rf "$TMP/ours" "$TMP/peer" "$TMP/block.$kind"
done
