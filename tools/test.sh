#!/usr/bin/env bash
# Installs what the project needs, builds everything and runs every test:
#   0. the layering check: no source folder includes from a folder above it;
#   1. the sanitizer build (clang, AddressSanitizer + UBSan) of the parser tests and the
#      fuzz targets, each fuzzer run for a bounded time;
#   2. a ThreadSanitizer build (clang) of the threaded texture-pack, mod-install and texture
#      snapshot tests;
#   3. the normal build (gcc) and its whole CTest suite, whose summary ends the output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${SKRQ_JOBS:-$(nproc)}

bash tools/setup.sh
python3 tools/check-layering.py

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DSKRQ_SANITIZE=ON \
  -DSKRQ_BUILD_BENCHMARKS=OFF
cmake --build build-sanitize -j "$jobs" --target skrq_sanitized
if ! (cd build-sanitize && ctest -N | grep -q 'Total Tests: 0'); then
  (cd build-sanitize && ctest -j "$jobs" --output-on-failure --timeout 900)
fi

tsan_tests=(texture_pack_decode_test texture_dumper_test texture_pack_copy_test
  texture_pack_scenes_test mods_install_test adhoc_identity_test ge_texture_threads_test
  game_wishlist_threads_test game_model_materials_test ui_setup_screens_test)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DSKRQ_BUILD_BENCHMARKS=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
(cd build-tsan && ctest -j "$jobs" --output-on-failure --timeout 600 \
  -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\.")

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && ctest -j "$jobs" --output-on-failure --timeout 600)

