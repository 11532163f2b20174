#!/usr/bin/env bash
# Installs what the project needs, builds the program and runs it on its built-in sample.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${SKRQ_JOBS:-$(nproc)}

bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs" --target SkyreachNative sample_game
# The sample game folder holds the built-in sample guest program as its EBOOT.ELF.
build/SkyreachNative --play build/sample-game
