/*
 * Turns folders into the pictures the benchmark runs on. LoadCorpus lists a folder's regular
 * files, reads each whole into memory, and tells its format from the first bytes or, for TGA, from
 * the name. A trial decode with stb then supplies width and height and drops what stb cannot read;
 * its pixels are freed at once, so a Picture holds file bytes and no pixels.
 */
#include "corpus.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "peers.h"

namespace bench {
namespace {

Kind KindOf(const std::vector<uint8_t>& b, const std::string& name) {
    if (b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Kind::Jpeg;
    if (b.size() > 8 && std::memcmp(b.data(), "\x89PNG", 4) == 0) return Kind::Png;
    if (b.size() > 2 && b[0] == 'B' && b[1] == 'M') return Kind::Bmp;
    // TGA files open with no signature, so the name decides; the match is case-sensitive.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".tga") return Kind::Tga;
    return Kind::Other;
}

// A progressive JPEG has a start-of-frame marker C2.
bool Progressive(const std::vector<uint8_t>& b) {
    for (std::size_t i = 2; i + 4 < b.size();) {
        if (b[i] != 0xFF) return false;
        const uint8_t marker = b[i + 1];
        if (marker == 0xC2) return true;
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xDA) return false;
        // The length is big-endian and counts its own two bytes but not the marker: FF E0 00 10
        // gives 16, so i moves on by 18 to the next marker.
        i += 2 + (std::size_t(b[i + 2]) << 8 | b[i + 3]);
    }
    return false;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Jpeg: return "JPEG";
        case Kind::Png: return "PNG";
        case Kind::Bmp: return "BMP";
        case Kind::Tga: return "TGA";
        case Kind::Other: break;
    }
    return "other";
}

std::vector<Picture> LoadCorpus(const std::vector<std::string>& folders) {
    std::vector<Picture> corpus;
    for (const std::string& folder : folders) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
        // directory_iterator promises no order; sorting gives the same corpus order from run to
        // run.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            Picture p;
            p.name = file.filename().string();
            p.path = file.string();
            p.bytes = ReadAll(p.path);
            p.kind = KindOf(p.bytes, p.name);
            if (p.kind == Kind::Other) continue;
            p.progressive = p.kind == Kind::Jpeg && Progressive(p.bytes);
            uint8_t* rgba =
                peers::StbDecodeRGBA(p.bytes.data(), p.bytes.size(), &p.width, &p.height);
            if (rgba == nullptr) continue;
            peers::StbFree(rgba);
            corpus.push_back(std::move(p));
        }
    }
    return corpus;
}

}  // namespace bench
