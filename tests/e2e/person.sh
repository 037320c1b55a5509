#!/usr/bin/env bash
# What a person does in the real window, with the real X pointer and keyboard (xdotool):
# drag one row to the top of the list, select another row and press Delete, open
# File > Export..., type the session path into the dialog, and close the success box.
# Usage: person.sh DRAG_FROM_X DRAG_FROM_Y DRAG_TO_X DRAG_TO_Y SELECT_X SELECT_Y SESSION_PATH SCREENSHOT
set -euo pipefail
from_x=$1 from_y=$2 to_x=$3 to_y=$4 select_x=$5 select_y=$6 session=$7 screenshot=$8

step() { echo "person: $*"; }

wait_for_window() { # name: waits up to 30 s for a mapped window whose title is name
  # A search walks every window; one that goes away meanwhile (the progress dialog as the
  # export ends) makes xdotool die of BadWindow. That search is simply made again.
  local deadline=$((SECONDS + 30)) found
  while [ "$SECONDS" -lt "$deadline" ]; do
    found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) || true
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
    sleep 0.2
  done
}

step "drag row from $from_x,$from_y to $to_x,$to_y"
xdotool mousemove "$from_x" "$from_y"
sleep 0.3
xdotool mousedown 1
sleep 0.2
for i in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove "$from_x" $(( from_y + (to_y - from_y) * i / 10 ))
  sleep 0.05
done
xdotool mousemove "$to_x" "$to_y"
sleep 0.3
xdotool mouseup 1
sleep 0.5

step "select the row at $select_x,$select_y and press Delete"
xdotool mousemove "$select_x" "$select_y" click 1
sleep 0.3
xdotool key Delete
sleep 0.5
timeout 20 import -window root "$screenshot" || echo "screenshot failed (not fatal)"

step "File > Export..."
xdotool key alt+f
sleep 0.5
xdotool key e
dialog=$(wait_for_window 'Target session name')
[ -n "$dialog" ] || { echo "no save dialog"; exit 1; }
timeout 10 xdotool windowfocus --sync "$dialog" || true
sleep 0.3
step "type $session"
xdotool type --delay 15 "$session"
sleep 0.2
xdotool key Return

box=$(wait_for_window 'Information')
[ -n "$box" ] || { echo "no success box"; exit 1; }
timeout 20 import -window root "${screenshot%.png}-success.png" || true
timeout 10 xdotool windowfocus --sync "$box" || true
sleep 0.2
xdotool key Return
step "done"
