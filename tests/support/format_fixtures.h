#pragma once
// The format fixtures that load, from the manifest the fixture makers write.
// IMAGELIB_FORMAT_FIXTURES is the fixtures' folder, defined for the test program.
#include <fstream>
#include <string>
#include <vector>

namespace test_support {

// Each fixture's path; the manifest names the PngSuite's files by absolute path.
inline std::vector<std::string> LoadableFixtureFiles() {
    std::ifstream manifest(std::string(IMAGELIB_FORMAT_FIXTURES) + "/manifest.tsv");
    std::vector<std::string> files;
    for (std::string line; std::getline(manifest, line);) {
        const std::string name = line.substr(0, line.find('\t'));
        if (name.empty()) continue;
        files.push_back(name[0] == '/' ? name : std::string(IMAGELIB_FORMAT_FIXTURES) + "/" + name);
    }
    return files;
}

}  // namespace test_support
