/*
 * Times contenders in batches and takes the median of their per-call times. MedianSeconds first
 * calls each contender once to choose its batch size, then takes one sample of each per round.
 * With zero rounds there are no samples, and Median gives NaN.
 */
#include "harness.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace bench {
namespace {

constexpr double kMinSampleSeconds = 0.01;

double SecondsFor(const std::function<void()>& run, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) run();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count();
}

}  // namespace

double Median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<double> MedianSeconds(const std::vector<Contender>& contenders, int rounds) {
    const std::size_t count = contenders.size();
    std::vector<int> calls(count, 1);
    for (std::size_t i = 0; i < count; ++i) {  // warm-up call, which also sizes the batch
        const double once = SecondsFor(contenders[i].run, 1);
        // A call of 0.003 s gets ceil(0.01 / 0.003) = 4 calls a sample; the floor of 1e-7 keeps
        // the division finite and the batch near 100,000 at most.
        if (once < kMinSampleSeconds)
            calls[i] = static_cast<int>(std::ceil(kMinSampleSeconds / std::max(once, 1e-7)));
    }
    std::vector<std::vector<double>> samples(count);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < count; ++k) {
            // With three contenders, round 1 runs them in the order 1, 2, 0.
            const std::size_t i = (k + static_cast<std::size_t>(round)) % count;
            samples[i].push_back(SecondsFor(contenders[i].run, calls[i]) / calls[i]);
        }
    }
    std::vector<double> medians;
    for (auto& s : samples) medians.push_back(Median(s));
    return medians;
}

}  // namespace bench
