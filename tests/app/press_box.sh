#!/bin/sh
# Presses a key in a message box on $DISPLAY once the box is on screen and holds the focus.
#   press_box.sh <title> <key>     (gives up after 60 s)
# A box may take long to appear and map on a busy machine, and keys reach only a mapped window
# with the focus: each is waited for, not slept on.
set -u
title=$1 key=$2
deadline=$(($(date +%s) + 60))
while :; do
  # The boxes' WM_NAME is typed UTF-8, which "xdotool search --name" does not match, and not
  # every box has a class: the window is taken from the tree of the root window by its title.
  id=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | awk '{print $1}' | head -n 1)
  if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
    # There is no window manager to give the focus: ask for it until the server reports it.
    xdotool windowfocus "$id" 2>/dev/null
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$(printf '%d' "$id")" ] && break
  fi
  if [ "$(date +%s)" -ge "$deadline" ]; then
    echo "no focused window titled $title" >&2
    exit 1
  fi
  sleep 0.1
done
exec xdotool key --clearmodifiers "$key"
