#!/bin/sh
# Wall time of a guest that makes 600 delays of 16683 virtual microseconds (10.01 s of virtual
# time): paced, and with SKRQ_UNTHROTTLED, alternating in three pairs so that both of a pair meet
# the same moment of the machine. Prints the median of each and the median of the pairs'
# ratios; asserts nothing.
#   bench/hle/kernel/pacing_bench.sh <build folder>
set -eu
build=${1:?usage: pacing_bench.sh <build folder>}
program="$build/SkyreachNative"
guest="$build/bench/hle/kernel/pacing_delays.elf"
[ -x "$program" ] || { echo "no $program" >&2; exit 1; }
[ -f "$guest" ] || { echo "no $guest (build the pacing_delays target)" >&2; exit 1; }
game=$(mktemp -d "${TMPDIR:-/tmp}/skrq-pacing-XXXXXX")
trap 'rm -rf "$game"' EXIT
cp "$guest" "$game/EBOOT.ELF"
# A data folder that does not exist: the default settings, none of the user's.
export SKRQ_DATA_DIR="$game/no-data-folder"
unset SKRQ_NO_RENDER SKRQ_UNTHROTTLED 2>/dev/null || true

seconds() {
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    awk "BEGIN { print $end - $start }"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

paced_runs='' unthrottled_runs='' ratios=''
for pair in 1 2 3; do
    one=$(seconds "$program" --play "$game")
    other=$(SKRQ_UNTHROTTLED=1 seconds "$program" --play "$game")
    paced_runs="$paced_runs$one
"
    unthrottled_runs="$unthrottled_runs$other
"
    ratios="$ratios$(awk "BEGIN { print $one / $other }")
"
done
paced=$(printf '%s' "$paced_runs" | median)
unthrottled=$(printf '%s' "$unthrottled_runs" | median)
printf 'virtual time:      10.010 s\n'
printf 'paced wall time:   %.3f s (%.1f%% of virtual time)\n' "$paced" \
    "$(awk "BEGIN { print $paced * 100 / 10.0098 }")"
printf 'unthrottled:       %.3f s\n' "$unthrottled"
printf 'paced/unthrottled: %.1f\n' "$(printf '%s' "$ratios" | median)"
