#!/bin/sh
# run-fuzzer.sh <fuzzer> <seconds> <work corpus> [seed folders...]
# Runs a libFuzzer target for a bounded time; a finding makes it exit non-zero.
# One input counts as a hang only after five times the whole run's time: an input that decodes a
# movie under the sanitizers takes seconds on a busy machine, and libFuzzer's own limit is fixed.
set -eu
fuzzer=$1; seconds=$2; corpus=$3; shift 3
mkdir -p "$corpus"
exec "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=$((seconds * 5)) \
  -print_final_stats=1 "$corpus" "$@"
