#pragma once
// The fixture makers' tables (manifest.tsv, refused.tsv and the like): one row
// a line, its fields split at tabs; empty lines are skipped.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

using Table = std::vector<std::vector<std::string>>;

inline Table ReadTable(const std::string& path) {
    Table rows;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (!fields.empty()) rows.push_back(fields);
    }
    return rows;
}

}  // namespace test_support
