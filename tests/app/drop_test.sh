#!/bin/sh
# SPDX-License-Identifier: MIT
# Drops files on the window through the X server's drag and drop protocol (XDND), from a
# drag source program, with the option "close after converting" on: once for a folder
# alone, once for a message. The window must convert what it can, then close by itself,
# never crash. Runs on a display with a window manager (run_on_xvfb.sh starts both).
# Usage: drop_test.sh BREVOLY DRAG_SOURCE
brevoly=$1
source=$2
command -v xdotool >/dev/null 2>&1 || { echo "SKIP: xdotool is not installed"; exit 77; }
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Drags FILE... from the drag source onto the window, then waits for the window to close.
# The window's exit status is left in $status ("timeout" when it did not close).
drop() {
  mkdir -p "$scratch/config/brevoly"
  printf '[Pos]\r\nTop=100\r\nLeft=100\r\n[Mode]\r\nExec=1\r\n' >"$scratch/config/brevoly/brevoly.INI"
  XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" \
    XDG_CACHE_HOME="$scratch/cache" "$brevoly" &
  window_pid=$!
  target=$(xdotool search --sync --onlyvisible --name '^Brevoly$' | head -n 1)
  "$source" "$@" >"$scratch/source.out" &
  source_pid=$!
  xdotool search --sync --onlyvisible --name '^drag source$' >/dev/null
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$target")"
  to_x=$((X + WIDTH / 2))
  to_y=$((Y + HEIGHT / 2))
  xdotool mousemove 700 200 mousedown 1
  # Small steps, so that the drag leaves the source and enters the window as a hand would.
  x=700
  y=200
  for step in 1 2 3 4 5 6 7 8 9 10; do
    x=$((700 + (to_x - 700) * step / 10))
    y=$((200 + (to_y - 200) * step / 10))
    xdotool mousemove "$x" "$y"
    sleep 0.1
  done
  sleep 0.3
  xdotool mouseup 1
  status=timeout
  for tick in $(seq 1 300); do
    if ! kill -0 "$window_pid" 2>/dev/null; then
      wait "$window_pid"
      status=$?
      break
    fi
    sleep 0.1
  done
  if [ "$status" = timeout ]; then kill "$window_pid" 2>/dev/null; wait "$window_pid" 2>/dev/null; fi
  kill "$source_pid" 2>/dev/null
  wait "$source_pid" 2>/dev/null
}

mkdir -p "$scratch/mail/folder"
printf 'Subject: dropped\r\n\r\nthe body of a dropped message\r\n' >"$scratch/mail/m.eml"

# A folder alone: nothing to convert; the window closes after the drop has returned.
drop "$scratch/mail/folder"
[ "$status" = 0 ] || fail "a folder dropped: the window ended with status $status"
grep -q '^dropped$' "$scratch/source.out" || fail "a folder dropped: the drop was not taken"

# A message: its page is written, then the window closes.
drop "$scratch/mail/m.eml"
[ "$status" = 0 ] || fail "a message dropped: the window ended with status $status"
grep -q "the body of a dropped message" "$scratch/mail/m.htm" 2>/dev/null ||
  fail "a message dropped: no page m.htm"

[ "$failures" = 0 ] && echo "PASS: both drops converted and the window closed by itself"
[ "$failures" = 0 ]
