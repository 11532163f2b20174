#!/usr/bin/env bash
# Installs what the project needs, builds the program and runs it on its built-in sample.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${SKRQ_JOBS:-$(nproc)}

bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
echo "The build is complete. The main program SkyreachNative does not exist yet, so there is no sample to run."
