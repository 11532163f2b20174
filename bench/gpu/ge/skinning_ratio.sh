#!/bin/sh
# Skinned fast decoding with vector and with scalar arithmetic (SKRQ_NO_SIMD_SKINNING), each in
# its own process since the switch is read once; the two alternate in five pairs, so that both
# of a pair meet the same moment of the machine. Prints the median rates and the median of the
# pairs' ratios.
#   bench/gpu/ge/skinning_ratio.sh <build folder>
set -eu
build=${1:?usage: skinning_ratio.sh <build folder>}
bench="$build/bench/gpu/ge/ge_decode_bench"
[ -x "$bench" ] || { echo "no $bench" >&2; exit 1; }
pairs=5
rate() {
    "$bench" --benchmark_filter="$1\$" --benchmark_format=csv 2>/dev/null | awk -F, -v name="$1" \
        '/^name,/ { for (i = 1; i <= NF; ++i) if ($i == "\"fast_Mvertices_per_s\"") c = i }
         index($1, name) { print $c }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for case in BM_FastSkinned4 BM_FastSkinned8; do
    simd_rates='' scalar_rates='' ratios=''
    i=0
    while [ "$i" -lt "$pairs" ]; do
        simd=$(rate "$case")
        scalar=$(SKRQ_NO_SIMD_SKINNING=1 rate "$case")
        simd_rates="$simd_rates$simd
"
        scalar_rates="$scalar_rates$scalar
"
        ratios="$ratios$(awk "BEGIN { print $simd / $scalar }")
"
        i=$((i + 1))
    done
    printf '%s: simd %s Mvertices/s, scalar %s Mvertices/s, simd/scalar %.2f\n' "$case" \
        "$(printf '%s' "$simd_rates" | median)" "$(printf '%s' "$scalar_rates" | median)" \
        "$(printf '%s' "$ratios" | median)"
done
