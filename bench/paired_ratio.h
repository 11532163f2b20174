#pragma once
// Ratios of benchmarks from paired repetitions: each repetition measures the case and its
// anchor one right after the other (A, B, A, B ...), so that both see the same moment of a
// shared machine, and the figure is the median of the pairs' ratios, which one slow moment
// cannot move the way it moves a ratio of sums or of separate runs.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace quorvex::bench {

// Wall-clock seconds that `body` takes.
template <typename Body>
double seconds_of(Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The middle one of the samples (the upper middle one of an even count); 0 without samples.
inline double median_of(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

class PairedRatios {
public:
    // One pair: the case's figure over the anchor's, both measured in this repetition. A pair
    // without an anchor figure is left out.
    void add(double figure, double anchor) {
        if (anchor > 0) ratios.push_back(figure / anchor);
    }
    std::size_t size() const noexcept { return ratios.size(); }

    // The median of the pairs' ratios; 0 without a pair.
    double median() const {
        if (ratios.empty()) return 0;
        std::vector<double> sorted = ratios;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t half = sorted.size() / 2;
        return sorted.size() % 2 != 0 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
    }

private:
    std::vector<double> ratios;
};

}  // namespace quorvex::bench
