#!/usr/bin/env bash
# Installs what the project needs, builds everything and runs every test:
#   0. the layering check (no source folder includes from or links a folder above it) and the
#      layout check (clang-format would change no file);
#   1. the sanitizer build (clang, AddressSanitizer + UBSan) of the parser tests and the
#      fuzz targets, each fuzzer run for a bounded time;
#   2. a ThreadSanitizer build (clang) of the threaded texture-pack, mod-install and texture
#      snapshot tests;
#   3. the normal build (gcc) and its whole CTest suite.
# The normal build runs beside steps 1 and 2 (its output kept until they are done): the sanitizer
# build spends minutes on its longest file with most cores idle, and the gcc build fills them.
# Every build treats compiler warnings as errors: a new warning fails the run.
# Every build links with lld (tools/setup.sh installs it): most of the hundreds of test
# executables link most of the libraries statically.
# Each build step prints the disk its build takes, and each step the time it ended at.
# Every build keeps line tables only, compressed: enough for symbolized reports and backtraces.
# Full debug information is nine tenths of each statically linked test and would take about
# 20 GB for the three builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${SKRQ_JOBS:-$(nproc)}
lines_only() {
  echo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 $1 -gz -DNDEBUG"
  echo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 $1 -gz -DNDEBUG"
}
mapfile -t clang_lines < <(lines_only -gline-tables-only)
mapfile -t gcc_lines < <(lines_only -g1)
compressed_debug=-Wl,--compress-debug-sections=zlib
linker=-DSKRQ_LINKER=lld
report_size() { echo "test: $1 takes $(du -sh "$1" | cut -f1) of disk"; }
started=$SECONDS
step_done() { echo "test: $1 done at $((SECONDS - started)) s"; }

bash tools/setup.sh
python3 tools/check-layering.py
bash tools/check-format.sh
step_done setup

build_normal() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKRQ_WARNINGS_AS_ERRORS=ON \
    "$linker" "${gcc_lines[@]}" -DCMAKE_EXE_LINKER_FLAGS="$compressed_debug" &&
    cmake --build build -j "$jobs"
}
normal_log=$(mktemp)
set -m  # its own process group, so that a failing step stops the whole build with it
build_normal >"$normal_log" 2>&1 &
normal_build=$!
set +m
trap 'kill -- -"$normal_build" 2>/dev/null || true; rm -f "$normal_log"' EXIT

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DSKRQ_SANITIZE=ON \
  -DSKRQ_BUILD_BENCHMARKS=OFF -DSKRQ_WARNINGS_AS_ERRORS=ON "$linker" "${clang_lines[@]}" \
  -DCMAKE_EXE_LINKER_FLAGS="$compressed_debug"
cmake --build build-sanitize -j "$jobs" --target skrq_sanitized
report_size build-sanitize
if ! (cd build-sanitize && ctest -N | grep -q 'Total Tests: 0'); then
  (cd build-sanitize && ctest -j "$jobs" --output-on-failure --timeout 900)
fi
step_done "sanitizer step"

tsan_tests=(texture_pack_decode_test texture_dumper_test texture_pack_copy_test
  texture_pack_scenes_test mods_install_test adhoc_identity_test ge_texture_threads_test
  game_wishlist_threads_test game_model_materials_test ui_setup_screens_test)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DSKRQ_BUILD_BENCHMARKS=OFF \
  -DSKRQ_WARNINGS_AS_ERRORS=ON -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  "$linker" "${clang_lines[@]}" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread $compressed_debug"
cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
report_size build-tsan
(cd build-tsan && ctest -j "$jobs" --output-on-failure --timeout 600 \
  -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\.")
step_done "thread-sanitizer step"

if ! wait "$normal_build"; then
  cat "$normal_log"
  echo "test: the normal build failed"
  exit 1
fi
cat "$normal_log"
report_size build
(cd build && ctest -j "$jobs" --output-on-failure --timeout 600)
step_done "normal step"

