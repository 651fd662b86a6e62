#pragma once
// Interleaved timing: every contender of a case runs once per round, in an order
// that rotates from round to round, so that a noisy neighbour slows them alike.
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Contender {
    std::string name;
    std::function<void()> run;
};

// Median seconds per call of each contender, in the contenders' order. A call
// shorter than a few milliseconds is repeated within one sample.
std::vector<double> MedianSeconds(const std::vector<Contender>& contenders, int rounds);

double Median(std::vector<double> values);

}  // namespace bench
