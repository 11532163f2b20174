#!/bin/sh
# The launcher's message box on a virtual X display: it appears with the caption "Emberlight",
# Return closes it, and the launcher ends with 1.
set -u
launcher=$1
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "no X display"; exit 1; }
DISPLAY=:$(cat "$work/display")
export DISPLAY

"$launcher" -NoSuchOption &
launcher_pid=$!
# The box's WM_NAME is typed UTF-8, which "xdotool search --name" does not match here, so the
# windows are listed and their titles read one by one.
find_box() {
    for candidate in $(xdotool search --class '.*' 2>/dev/null); do
        if [ "$(xdotool getwindowname "$candidate" 2>/dev/null)" = Emberlight ]; then
            echo "$candidate"
            return
        fi
    done
}
window=""
for _ in $(seq 100); do
    window=$(find_box)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "no box titled Emberlight"; kill "$launcher_pid"; exit 1; }
sleep 0.3
xdotool windowfocus --sync "$window" 2>/dev/null
xdotool key --clearmodifiers Return
for _ in $(seq 50); do kill -0 "$launcher_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$launcher_pid" 2>/dev/null; then
    echo "Return did not close the box"
    kill "$launcher_pid"
    exit 1
fi
wait "$launcher_pid"
status=$?
[ "$status" -eq 1 ] || { echo "exit status $status"; exit 1; }
echo "box shown and closed"
