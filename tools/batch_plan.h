#pragma once
// What a batch conversion will do, settled before any file is read: each input
// with its output under --out, folders walked with --recursive, and every input
// whose output another input would write too held back by name.
#include <string>
#include <vector>

namespace tool {

struct BatchJob {
    std::string input;
    std::string output;
    std::string refusal;      // not converted, and why; empty for a job to run
    bool superseded = false;  // --force: a later input writes the same output
};

struct BatchRequest {
    std::vector<std::string> inputs;  // files and folders as given
    std::string outDir;
    std::string extension;  // without its dot
    bool recursive = false;
    bool force = false;
};

std::vector<BatchJob> PlanBatch(const BatchRequest& request);

}  // namespace tool
