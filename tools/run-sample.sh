#!/usr/bin/env bash
# Installs what the project needs, builds the program and its package, and plays the built-in
# sample: headless first, then, with a display, in a window from the home screen.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${SKRQ_JOBS:-$(nproc)}

bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# What the package holds (`cmake --install build --prefix <folder>`), and the sample.
cmake --build build -j "$jobs" --target SkyreachNative Emberlight sample_game
# The sample's disc image: the built-in sample guest program as its BOOT.BIN, installed into a
# data folder of its own (never the user's), kept between runs, then played from there.
bash tools/install-sample.sh build

# The sample ends itself with sceKernelExitGame after twenty seconds of its own (virtual) time;
# that stop reason gives the program's exit code 4. Unpaced (SKRQ_NO_RENDER), it takes a moment.
played_well() {
    local status=$1 log=$2
    [ "$status" -eq 0 ] && return 0
    [ "$status" -eq 4 ] && grep -q '^Runtime stopped: \(guest called sceKernelExitGame\|window closed\)$' "$log"
}
log=build/sample-run.log
set +e
SKRQ_DATA_DIR=build/sample-data SKRQ_NO_RENDER=1 build/SkyreachNative --play 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
echo "SkyreachNative exited with code $status"
played_well "$status" "$log"
echo "Sample summary:"
grep '^\[guest\] sample: ' "$log" | sed 's/^\[guest\] sample: /  /'

# With a display (and without SKRQ_NO_RENDER, the headless switch for CI): the same installation
# in a window, from the home screen (Play, the settings, the saves), until the window is closed
# or 30 seconds have passed (then SIGTERM ends the program as a window close would; a program
# that ignored it would be killed 20 seconds later, and the script fail).
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${SKRQ_NO_RENDER+set}" ]; then
    log=build/sample-window.log
    set +e
    SKRQ_DATA_DIR=build/sample-data timeout -s TERM -k 20 30 build/SkyreachNative 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    set -e
    if [ "$status" -eq 124 ]; then
        # timeout's own code: the window was still open when the time ran out.
        echo "SkyreachNative exited with code 124, the 30 seconds ran out (not a failure)"
    else
        echo "SkyreachNative exited with code $status"
        played_well "$status" "$log"
    fi
fi
