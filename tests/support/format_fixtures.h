#pragma once
// The format fixtures that load, from the manifest the fixture makers write.
// IMAGELIB_FORMAT_FIXTURES is the fixtures' folder, defined for the test program.
#include <string>
#include <vector>

#include "support/manifest.h"

namespace test_support {

// Each fixture's path; the manifest names the PngSuite's files by absolute path.
inline std::vector<std::string> LoadableFixtureFiles() {
    std::vector<std::string> files;
    for (const auto& row : ReadTable(std::string(IMAGELIB_FORMAT_FIXTURES) + "/manifest.tsv")) {
        const std::string& name = row[0];
        files.push_back(name[0] == '/' ? name : std::string(IMAGELIB_FORMAT_FIXTURES) + "/" + name);
    }
    return files;
}

}  // namespace test_support
