#!/bin/sh
# The GPU tests' display: "start <state folder>" runs one Xvfb on a free display number and writes
# the number to <state>/display; "stop <state folder>" ends that Xvfb.
set -eu
state=$2
case $1 in
start)
    mkdir -p "$state"
    rm -f "$state/display" "$state/display.part"
    # -noreset: the server would reset whenever its last client leaves, refusing a client that
    # connects meanwhile, and the tests' clients come and go.
    Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$state/display.part" \
        >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/pid"
    i=0
    while [ ! -s "$state/display.part" ]; do
        i=$((i + 1))
        if [ $i -gt 100 ]; then
            echo "Xvfb did not start:" >&2
            cat "$state/xvfb.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    number=$(tr -d '\n' <"$state/display.part")
    rm -f "$state/display.part"
    # Ready means a client can connect, not only that the number was chosen.
    i=0
    until DISPLAY=:$number xdotool getdisplaygeometry >/dev/null 2>&1; do
        i=$((i + 1))
        if [ $i -gt 100 ]; then
            echo "Xvfb :$number accepts no clients:" >&2
            cat "$state/xvfb.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    printf '%s' "$number" >"$state/display"
    ;;
stop)
    if [ -s "$state/pid" ]; then kill "$(cat "$state/pid")" 2>/dev/null || true; fi
    rm -f "$state/pid" "$state/display"
    ;;
esac
