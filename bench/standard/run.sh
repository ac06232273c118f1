#!/bin/bash
# The text conversions of the standards reading on generated text and header fields.
set -e
"$BUILD/bench/standard/standard_text_bench"
