#pragma once
// Paired batches for the kernel benchmarks, whose single calls are too short to time alone.

#include <benchmark/benchmark.h>

#include "bench/paired_ratio.h"

namespace varnel::bench {

// Each iteration times `runs` calls of `anchor` and then as many of `work` (A, B); the
// iteration's time is the work's batch (register with UseManualTime). Counters: "ns_per_call"
// and "anchor_ns" a call of each, and under `ratio_name` the median of the iterations' ratios,
// work over anchor. Returns the seconds of all the work's calls.
template <typename Anchor, typename Work>
double paired_batches(benchmark::State& state, int runs, Anchor&& anchor, Work&& work,
                      const char* ratio_name) {
    quorvex::bench::PairedRatios ratios;
    double anchor_seconds = 0, work_seconds = 0;
    for (auto _ : state) {
        const double a = quorvex::bench::seconds_of([&] {
            for (int i = 0; i < runs; ++i) anchor();
        });
        const double w = quorvex::bench::seconds_of([&] {
            for (int i = 0; i < runs; ++i) work();
        });
        state.SetIterationTime(w);
        anchor_seconds += a;
        work_seconds += w;
        ratios.add(w, a);
    }
    const double calls = static_cast<double>(runs) * static_cast<double>(state.iterations());
    if (calls > 0) {
        state.counters["ns_per_call"] = work_seconds * 1e9 / calls;
        state.counters["anchor_ns"] = anchor_seconds * 1e9 / calls;
    }
    state.counters[ratio_name] = ratios.median();
    return work_seconds;
}

}  // namespace varnel::bench
