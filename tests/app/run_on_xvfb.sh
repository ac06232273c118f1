#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a window test on a real X display: a virtual X server (xvfb-run) with the openbox
# window manager on it, the way a desktop places and frames the window. Exits with 77
# (skipped) when xvfb-run or openbox is missing.
# Usage: run_on_xvfb.sh TEST-PROGRAM [ARGUMENT...]
if [ -z "$XVFB_RUN_INNER" ]; then
  for tool in xvfb-run Xvfb xauth xprop openbox; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed (tools/deps.sh installs it)"
      exit 77
    fi
  done
  XVFB_RUN_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" "$@"
fi

# On the display xvfb-run has started: the window manager first, then the test.
scratch=$(mktemp -d) || exit 1
openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
wm=$!
# openbox owns the selection of screen 0's window manager once it runs.
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$wm" 2>/dev/null; then
    echo "openbox did not start:"
    cat "$scratch/openbox.log"
    kill "$wm" 2>/dev/null
    rm -rf "$scratch"
    exit 1
  fi
  sleep 0.1
done

# Under LeakSanitizer, what the platform's system libraries keep is not the window's.
here=$(cd "$(dirname "$0")" && pwd)
LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan.supp" \
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$scratch" "$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
rm -rf "$scratch"
exit $status
