#!/bin/sh
# The launcher's message box on a virtual X display: it appears with the caption "Emberlight",
# Return closes it, and the launcher ends with 1. Without a display its message goes to standard
# error all the same, and it ends with 1.
#   message_box_test.sh <launcher> <press_box.sh>
set -u
launcher=$1
press_box=$2
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
# The refusal names the argument on its first line.
message="Unknown launcher argument: -NoSuchOption."

# No display, and no zenity on PATH (SDL's last resort for a box).
mkdir "$work/empty"
env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/empty" "$launcher" -NoSuchOption 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || { echo "without a display: exit status $status"; exit 1; }
grep -qxF "$message" "$work/err" || { echo "without a display: $(cat "$work/err")"; exit 1; }
echo "without a display: message on standard error, status 1"

# Without -noreset the server resets whenever its last client leaves, and a client connecting
# meanwhile is refused: the box's connection may come just as one of xdotool's leaves.
Xvfb -displayfd 3 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
deadline=$(($(date +%s) + 60))
until [ -s "$work/display" ]; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "no X display"; exit 1; }
    sleep 0.1
done
DISPLAY=:$(cat "$work/display")
export DISPLAY

"$launcher" -NoSuchOption 2>"$work/err" &
launcher_pid=$!
if ! sh "$press_box" Emberlight Return; then
    echo "no box titled Emberlight"
    kill "$launcher_pid"
    exit 1
fi
deadline=$(($(date +%s) + 60))
while kill -0 "$launcher_pid" 2>/dev/null; do
    if [ "$(date +%s)" -ge "$deadline" ]; then
        echo "Return did not close the box"
        kill "$launcher_pid"
        exit 1
    fi
    sleep 0.1
done
wait "$launcher_pid"
status=$?
[ "$status" -eq 1 ] || { echo "exit status $status"; exit 1; }
grep -qxF "$message" "$work/err" || { echo "standard error: $(cat "$work/err")"; exit 1; }
echo "box shown and closed"
