#!/usr/bin/env bash
# Installs what the project needs, builds the program and runs it on its built-in sample.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${SKRQ_JOBS:-$(nproc)}

bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs" --target SkyreachNative sample_game
# The sample's disc image: the built-in sample guest program as its BOOT.BIN, installed into a
# data folder of its own (never the user's), then played from that installation.
python3 tools/make-sample-disc.py build/sample-game/EBOOT.ELF build/sample-disc.iso
rm -rf build/sample-data
SKRQ_DATA_DIR=build/sample-data build/SkyreachNative --install build/sample-disc.iso
# Its only thread ends, so the run stops with a reason: exit code 4 is the documented end of
# this run. Unpaced (SKRQ_NO_RENDER): paced, the idle vblanks before that stop would take five
# minutes.
status=0
SKRQ_DATA_DIR=build/sample-data SKRQ_NO_RENDER=1 build/SkyreachNative --play || status=$?
echo "SkyreachNative exited with code $status"
[ "$status" -eq 0 ] || [ "$status" -eq 4 ]
# With a display (and without SKRQ_NO_RENDER, the headless switch for CI), a picture in a window:
# the display tests' guest program, which draws a frame with the CPU and flips it every vblank,
# played from a game folder of its own until the window is closed or 20 seconds have passed.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${SKRQ_NO_RENDER+set}" ]; then
    cmake --build build -j "$jobs" --target attachment_screen
    mkdir -p build/picture-game
    cp build/tests/gpu/vulkan/attachment_screen.elf build/picture-game/EBOOT.ELF
    status=0
    SKRQ_DATA_DIR=build/sample-data build/SkyreachNative --play build/picture-game || status=$?
    echo "SkyreachNative exited with code $status"
    [ "$status" -eq 0 ] || [ "$status" -eq 4 ]
fi
