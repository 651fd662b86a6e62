#include "tools/batch_plan.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>

#include "imagelib/imagelib.h"
#include "tools/command_line.h"

namespace tool {
namespace {

namespace fs = std::filesystem;

bool HasTgaExtension(const fs::path& path) {
    std::string extension = Utf8Name(path.extension());
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".tga";
}

// A file a folder walk takes: one a reader recognises. TGA has no signature, so
// it counts only by its extension, and other files are not taken for TGA.
bool IsPictureFile(const fs::path& path) {
    const char* format = GetImageFileFormat(Utf8Name(path).c_str());
    return format != nullptr && (std::strcmp(format, "tga") != 0 || HasTgaExtension(path));
}

bool IsHidden(const fs::path& path) {
    const std::string name = Utf8Name(path.filename());
    return !name.empty() && name[0] == '.';
}

// The folder's pictures, in its subfolders too, each with its folder below the
// one given, in path order; hidden files and folders are left out.
void AddFolder(const std::string& folder, const BatchRequest& request,
               std::vector<BatchJob>& jobs) {
    std::error_code error;
    const fs::path root = Utf8Path(folder);
    std::vector<fs::path> found;
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied,
                                          error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        std::error_code ignored;
        if (IsHidden(walk->path())) {
            if (walk->is_directory(ignored)) walk.disable_recursion_pending();
            continue;
        }
        if (walk->is_regular_file(ignored) && IsPictureFile(walk->path()))
            found.push_back(walk->path());
    }
    if (error) {
        jobs.push_back({folder, "", "cannot read the folder: " + error.message()});
        return;
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& file : found) {
        const fs::path below = file.lexically_relative(root).parent_path();
        fs::path output = Utf8Path(request.outDir) / below / file.stem();
        jobs.push_back({Utf8Name(file), Utf8Name(output) + "." + request.extension, ""});
    }
}

// The key two outputs share when they are the same file: their normal form, and
// without case where the file system ignores it.
std::string OutputKey(const std::string& output) {
    std::string key = Utf8Name(Utf8Path(output).lexically_normal());
#if defined(_WIN32) || defined(__APPLE__)
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
#endif
    return key;
}

// Without --force the first input keeps an output and each later one is refused;
// with it the last one writes it and the earlier ones are left out.
void SettleCollisions(std::vector<BatchJob>& jobs, bool force) {
    std::map<std::string, std::size_t> claimant;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        BatchJob& job = jobs[i];
        if (!job.refusal.empty()) continue;
        const auto [found, first] = claimant.emplace(OutputKey(job.output), i);
        if (first) continue;
        BatchJob& earlier = jobs[found->second];
        if (force) {
            earlier.superseded = true;
            found->second = i;
        } else {
            job.refusal = "would write " + job.output + ", as " + earlier.input +
                          " does (--force: the last one wins)";
        }
    }
}

}  // namespace

std::vector<BatchJob> PlanBatch(const BatchRequest& request) {
    std::vector<BatchJob> jobs;
    for (const std::string& input : request.inputs) {
        std::error_code error;
        if (input == "-") {
            jobs.push_back({input, "", "standard input takes the one-file form: convert - OUT"});
        } else if (!fs::is_directory(Utf8Path(input), error)) {
            const fs::path output = Utf8Path(request.outDir) / Utf8Path(input).stem();
            jobs.push_back({input, Utf8Name(output) + "." + request.extension, ""});
        } else if (request.recursive) {
            AddFolder(input, request, jobs);
        } else {
            jobs.push_back({input, "", "is a folder (--recursive converts what it holds)"});
        }
    }
    SettleCollisions(jobs, request.force);
    return jobs;
}

}  // namespace tool
