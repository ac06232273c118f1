#!/bin/bash
# SPDX-License-Identifier: MIT
# Decoders against iconv and base64 -d on the same inputs (each at least 64 MiB).
set -e
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bench/decode/decode_bench" "$CORPUS" "$WORK"
