#!/bin/sh
# run-fuzzer.sh <fuzzer> <seconds> <work corpus> [seed folders...]
# Runs a libFuzzer target for a bounded time; a finding makes it exit non-zero.
set -eu
fuzzer=$1; seconds=$2; corpus=$3; shift 3
mkdir -p "$corpus"
exec "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
  "$corpus" "$@"
