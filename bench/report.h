#pragma once
// The benchmark's findings as markdown: a summary line per goal, then one detail
// table per goal.
#include <sstream>
#include <string>
#include <vector>

namespace bench {

struct GoalLine {
    std::string goal;      // "Loading", ...
    std::string measure;   // what the figure is
    std::string target;    // "≤ 1.00"
    double figure = 0;     // the median over the corpus (or the one figure)
    std::string worst;     // the worst case, for reference
    bool met = false;
};

class Report {
public:
    void Goal(GoalLine line) { goals_.push_back(std::move(line)); }
    std::ostringstream& Details() { return details_; }
    std::string Markdown(const std::string& machine, int rounds) const;

private:
    std::vector<GoalLine> goals_;
    std::ostringstream details_;
};

// A table header: "| a | b |" and its "|---|---|" line.
std::string TableHead(const std::vector<std::string>& columns);
std::string Fixed(double value, int decimals = 2);

}  // namespace bench
