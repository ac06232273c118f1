#!/bin/sh
# make run: converts the files given, or a fresh copy of examples/ into out/.
echo "The converter is not there yet: message conversion arrives with brevoly-convert." >&2
exit 1
