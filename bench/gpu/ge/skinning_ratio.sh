#!/bin/sh
# Skinned fast decoding with vector and with scalar arithmetic (SKRQ_NO_SIMD_SKINNING), each in
# its own process since the switch is read once; prints both rates and their ratio.
#   bench/gpu/ge/skinning_ratio.sh <build folder>
set -eu
build=${1:?usage: skinning_ratio.sh <build folder>}
bench="$build/bench/gpu/ge/ge_decode_bench"
[ -x "$bench" ] || { echo "no $bench" >&2; exit 1; }
rate() {
    "$bench" --benchmark_filter="$1" --benchmark_repetitions=3 --benchmark_report_aggregates_only \
        --benchmark_format=csv 2>/dev/null | awk -F, -v name="$1_median" \
        '/^name,/ { for (i = 1; i <= NF; ++i) if ($i == "\"fast_Mvertices_per_s\"") c = i }
         index($1, name) { print $c }'
}
for case in BM_FastSkinned4 BM_FastSkinned8; do
    simd=$(rate "$case")
    scalar=$(SKRQ_NO_SIMD_SKINNING=1 rate "$case")
    printf '%s: simd %s Mvertices/s, scalar %s Mvertices/s, simd/scalar %.2f\n' "$case" \
        "$simd" "$scalar" "$(awk "BEGIN { print $simd / $scalar }")"
done
