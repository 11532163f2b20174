#!/bin/sh
# The GPU tests' display: "start <state folder>" runs one Xvfb on a free display number and writes
# the number to <state>/display; "stop <state folder>" ends that Xvfb.
#
# CTest runs these as the set-up and clean-up of its fixture, once per repeat (--repeat), and two
# CTest runs in one build folder share the state folder. So the server is shared: each run that
# starts it is noted by its process id (this script's parent, the CTest that runs it), and only
# the stop that leaves no running holder ends it. A holder that died without its stop (a killed
# run) no longer counts.
set -eu
state=$2
# A busy machine may take long to start a server; a dead one fails at once, not at the deadline.
deadline_seconds=120
holder=$PPID

# True while the process lives (a zombie child of this shell counts as gone).
alive() {
    [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat"
}

fail() {
    echo "$1" >&2
    cat "$state/xvfb.log" >&2
    exit 1
}

# The holders still running, without `$1` when given.
live_holders() {
    [ -s "$state/holders" ] || return 0
    while read -r pid; do
        if [ "$pid" != "${1:-}" ] && alive "$pid"; then echo "$pid"; fi
    done <"$state/holders" | sort -u
}

mkdir -p "$state"
# One start or stop at a time over the state folder.
exec 9>"$state/lock"
flock -w $deadline_seconds 9 || fail "the GPU display's state folder stays locked:"

case $1 in
start)
    if [ -s "$state/pid" ] && [ -s "$state/display" ] && alive "$(cat "$state/pid")" &&
        DISPLAY=:$(cat "$state/display") xdotool getdisplaygeometry >/dev/null 2>&1; then
        { live_holders; echo "$holder"; } | sort -u >"$state/holders.new"
        mv "$state/holders.new" "$state/holders"
        exit 0
    fi
    rm -f "$state/display" "$state/display.fifo"
    # Xvfb writes its number to the pipe once it listens; its exit ends the pipe early.
    mkfifo "$state/display.fifo"
    # -noreset: the server would reset whenever its last client leaves, refusing a client that
    # connects meanwhile, and the tests' clients come and go.
    Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$state/display.fifo" \
        >"$state/xvfb.log" 2>&1 9>&- &
    pid=$!
    echo $pid >"$state/pid"
    echo "$holder" >"$state/holders"
    number=$(timeout $deadline_seconds head -n 1 "$state/display.fifo" | tr -d '\n') || true
    rm -f "$state/display.fifo"
    [ -n "$number" ] || fail "Xvfb gave no display number:"
    # Ready means a client can connect, not only that the number was chosen.
    end=$(($(date +%s) + deadline_seconds))
    until DISPLAY=:$number xdotool getdisplaygeometry >/dev/null 2>&1; do
        alive $pid || fail "Xvfb :$number ended:"
        [ "$(date +%s)" -lt $end ] || fail "Xvfb :$number accepts no clients:"
        sleep 0.1
    done
    printf '%s' "$number" >"$state/display"
    ;;
stop)
    live_holders "$holder" >"$state/holders.new"
    mv "$state/holders.new" "$state/holders"
    # Another run still uses the server.
    if [ -s "$state/holders" ]; then exit 0; fi
    if [ -s "$state/pid" ]; then
        pid=$(cat "$state/pid")
        kill "$pid" 2>/dev/null || true
        # Gone before the next start, so a new run never meets the old server.
        end=$(($(date +%s) + deadline_seconds))
        while alive "$pid" && [ "$(date +%s)" -lt $end ]; do sleep 0.1; done
    fi
    rm -f "$state/pid" "$state/display" "$state/holders"
    ;;
esac
