#!/bin/sh
# Runs a command on a display of its own with a window manager (openbox) managing it, for the
# cases that need one to carry out what a window asks for, such as fullscreen; the harness's
# shared display has none. The command sees SKRQ_TEST_WINDOW_MANAGER=1. Display and window
# manager end with the command.
set -u
deadline_seconds=120
tmp=$(mktemp -d)
end=$(($(date +%s) + deadline_seconds))

fail() {
    echo "$1" >&2
    cat "$tmp"/*.log >&2
    [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
    [ -n "${server:-}" ] && kill "$server" 2>/dev/null
    rm -rf "$tmp"
    exit 1
}

# -noreset: the window manager's start and the command's clients come and go.
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$tmp/display" \
    >"$tmp/xvfb.log" 2>&1 &
server=$!
until [ -s "$tmp/display" ]; do
    kill -0 "$server" 2>/dev/null || fail "Xvfb ended:"
    [ "$(date +%s)" -lt $end ] || fail "Xvfb gave no display number:"
    sleep 0.1
done
DISPLAY=:$(tr -d '\n' <"$tmp/display")
export DISPLAY
openbox >"$tmp/openbox.log" 2>&1 &
wm=$!
# Ready once it names itself on the root window as the display's window manager.
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    kill -0 "$wm" 2>/dev/null || fail "openbox ended:"
    [ "$(date +%s)" -lt $end ] || fail "openbox does not manage $DISPLAY:"
    sleep 0.1
done
SKRQ_TEST_WINDOW_MANAGER=1 "$@"
rc=$?
kill "$wm" "$server" 2>/dev/null
wait
rm -rf "$tmp"
exit $rc
