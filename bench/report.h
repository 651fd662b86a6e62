#pragma once
// The benchmark's findings as markdown: a summary line per goal, then one detail
// table per goal.
#include <sstream>
#include <string>
#include <vector>

namespace bench {

struct GoalLine {
    std::string goal;     // "Loading", ...
    std::string measure;  // what the figure is
    std::string target;   // "≤ 1.00"
    double figure = 0;    // the median over the corpus (or the one figure)
    std::string worst;    // the worst case, for reference
    bool met = false;
};

class Report {
public:
    void Goal(GoalLine line) { goals_.push_back(std::move(line)); }
    // One ratio for the chart: the library against `peer` on one picture of `kind`.
    void Ratio(const std::string& peer, const std::string& kind, double ratio) {
        ratios_.push_back({peer, kind, ratio});
    }
    // The ratios as tab-separated lines: peer, kind, ratio.
    std::string RatioTable() const;
    // Shows the chart (a file beside the report) under the goals.
    void Chart(std::string file) { chart_ = std::move(file); }
    std::ostringstream& Details() { return details_; }
    std::string Markdown(const std::string& machine, int rounds) const;

private:
    struct RatioLine {
        std::string peer, kind;
        double ratio;
    };
    std::vector<GoalLine> goals_;
    std::vector<RatioLine> ratios_;
    std::string chart_;
    std::ostringstream details_;
};

// A table header: "| a | b |" and its "|---|---|" line.
std::string TableHead(const std::vector<std::string>& columns);
std::string Fixed(double value, int decimals = 2);

}  // namespace bench
