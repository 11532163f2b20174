#!/bin/sh
# The message-box front end on a virtual display, answered with xdotool.
#   dialog_box_test.sh <dialog_probe>      (runs itself again under xvfb-run)
set -u
probe=$1
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$@"
fi
unset SKRQ_NO_RENDER
failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Presses a key in the first window titled $1 once it appears.
press() {
  # The boxes' WM_NAME is typed UTF-8, which "xdotool search --name" does not match, and not
  # every box has a class: take the window from the tree of the root window.
  id=
  for _ in $(seq 100); do
    id=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$1\"" | awk '{print $1}' | head -n 1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "no window named $1"; return 1; }
  sleep 0.3
  xdotool windowfocus --sync "$id" 2>/dev/null
  xdotool key --clearmodifiers "$2"
}

# expect <title> <key> <expected output> <probe arguments...>
expect() {
  title=$1 key=$2 want=$3
  shift 3
  "$probe" "$@" >"$scratch/out" 2>"$scratch/err" &
  child=$!
  press "$title" "$key"
  wait "$child"
  got=$(cat "$scratch/out")
  if [ "$got" != "$want" ]; then
    echo "FAIL: $* with $key: got '$got', want '$want' ($(cat "$scratch/err"))"
    failures=$((failures + 1))
  else
    echo "ok: $* with $key: $got"
  fi
}

SKRQ_NO_RENDER=0
export SKRQ_NO_RENDER
expect "Emberlight setup" Return "introduce 1" introduce
expect "Emberlight setup" Escape "introduce 0" introduce
expect "Emberlight setup" Return "storage 0" storage
expect "Emberlight setup" Escape "storage none" storage
expect "Emberlight setup" Return "retry 1" retry
expect "Emberlight setup" Escape "retry 0" retry
expect "Emberlight setup" Return "finished" finished
expect "Disc image not found" Return "problem 1" problem
expect "Disc image not found" Escape "problem 0" problem

# Without a file-dialog helper the box says so and nothing is chosen; with one, its answer is
# the image.
saved_path=$PATH
PATH=/usr/bin:/bin
expect "Emberlight setup" Return "image none" image
PATH=$saved_path
mkdir -p "$scratch/bin"
printf '#!/bin/sh\necho /images/chosen.iso\n' >"$scratch/bin/zenity"
chmod +x "$scratch/bin/zenity"
out=$(PATH="$scratch/bin:/usr/bin:/bin" "$probe" image)
if [ "$out" = "image /images/chosen.iso" ]; then echo "ok: zenity answer"; else
  echo "FAIL: zenity answer: $out"; failures=$((failures + 1)); fi

out=$(SKRQ_NO_RENDER=1 "$probe" introduce)
if [ "$out" = "no dialogs" ]; then echo "ok: SKRQ_NO_RENDER=1"; else
  echo "FAIL: SKRQ_NO_RENDER=1: $out"; failures=$((failures + 1)); fi

[ "$failures" -eq 0 ]
