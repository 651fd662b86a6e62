#include "tools/exif_carry.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "imagelib/imagelib.h"
#include "tools/command_line.h"
#include "tools/output_file.h"

namespace tool {
namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& to, std::size_t at, uint32_t value, bool big) {
    for (int i = 0; i < 4; ++i)
        to[at + std::size_t(i)] = uint8_t(value >> (big ? 24 - 8 * i : 8 * i));
}

Bytes Word32(uint32_t value, bool big) {
    Bytes bytes(4);
    Put32(bytes, 0, value, big);
    return bytes;
}

uint32_t Crc32(const uint8_t* bytes, std::size_t count) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> made{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            made[n] = c;
        }
        return made;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// APP1 right after SOI and a JFIF APP0: the place EXIF readers look first.
bool IntoJpeg(Bytes& file, const Bytes& exif) {
    constexpr std::size_t kMostSegment = 65533 - 6;
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8 || exif.size() > kMostSegment)
        return false;
    std::size_t at = 2;
    if (file.size() > 6 && file[2] == 0xFF && file[3] == 0xE0)
        at += 2 + (std::size_t(file[4]) << 8 | file[5]);
    const std::size_t length = 2 + 6 + exif.size();
    Bytes segment{0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), exif.begin(), exif.end());
    file.insert(file.begin() + std::ptrdiff_t(std::min(at, file.size())), segment.begin(),
                segment.end());
    return true;
}

// eXIf after IHDR (8 bytes of signature, 25 of IHDR).
bool IntoPng(Bytes& file, const Bytes& exif) {
    constexpr std::size_t kAfterHeader = 8 + 25;
    if (file.size() < kAfterHeader) return false;
    // Length, type, data, CRC: laid out at once (inserting into the four-byte
    // length trips a false -Warray-bounds in GCC 12).
    Bytes chunk(8 + exif.size() + 4);
    Put32(chunk, 0, uint32_t(exif.size()), true);
    const uint8_t kType[4] = {'e', 'X', 'I', 'f'};
    std::copy(std::begin(kType), std::end(kType), chunk.begin() + 4);
    std::copy(exif.begin(), exif.end(), chunk.begin() + 8);
    Put32(chunk, 8 + exif.size(), Crc32(chunk.data() + 4, 4 + exif.size()), true);
    file.insert(file.begin() + kAfterHeader, chunk.begin(), chunk.end());
    return true;
}

// The extended format: a VP8X header before a simple file's one bitstream chunk
// (or the EXIF flag set in the VP8X there is), and the EXIF chunk at the end.
bool IntoWebp(Bytes& file, const Bytes& exif, const CarriedPicture& picture) {
    constexpr uint8_t kExifFlag = 0x08, kAlphaFlag = 0x10;
    if (file.size() < 20 || std::string(file.begin(), file.begin() + 4) != "RIFF") return false;
    if (std::string(file.begin() + 12, file.begin() + 16) == "VP8X") {
        file[20] |= kExifFlag;
    } else {
        Bytes vp8x{
            'V', 'P', '8', 'X', 10, 0, 0, 0, uint8_t(kExifFlag | (picture.alpha ? kAlphaFlag : 0)),
            0,   0,   0};
        for (const int32_t side : {picture.width - 1, picture.height - 1})
            for (int i = 0; i < 3; ++i) vp8x.push_back(uint8_t(side >> (8 * i)));
        file.insert(file.begin() + 12, vp8x.begin(), vp8x.end());
    }
    Bytes chunk{'E', 'X', 'I', 'F'};
    const Bytes length = Word32(uint32_t(exif.size()), false);
    chunk.insert(chunk.end(), length.begin(), length.end());
    chunk.insert(chunk.end(), exif.begin(), exif.end());
    if (exif.size() % 2 == 1) chunk.push_back(0);
    file.insert(file.end(), chunk.begin(), chunk.end());
    Put32(file, 4, uint32_t(file.size() - 8), false);
    return true;
}

std::string LowerExtension(const std::string& path) {
    std::string extension = Utf8Name(Utf8Path(path).extension());
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// The file's new bytes, kept as the library's writer keeps a file it replaces: a
// symlink written through, the permissions kept, a file of several hard links
// rewritten in place; otherwise the bytes go beside the file under a name of
// their own and then over it, so that a failure leaves the file as it was.
bool Replace(const std::string& out, const Bytes& bytes, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code failure;
    fs::path target = fs::canonical(Utf8Path(out), failure);
    if (failure) target = Utf8Path(out);
    const auto write = [&](const fs::path& path) {
        std::ofstream writing(path, std::ios::binary | std::ios::trunc);
        writing.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        writing.close();
        return !writing.fail();
    };
    error = "cannot write " + out + ": the EXIF block could not be added";
    if (fs::hard_link_count(target, failure) > 1 && !failure) return write(target);
    std::string staged;
    for (int attempt = 0; staged.empty() && attempt < 100; ++attempt) {
        const std::string name =
            Utf8Name(target) + ".exif" + (attempt ? std::to_string(attempt) : "");
        std::string ignored;
        const Claim claim = ClaimOutput(name, ignored);
        if (claim == Claim::Claimed) staged = name;
        if (claim == Claim::Failed) break;
    }
    if (staged.empty()) return false;
    const fs::perms kept = fs::status(target, failure).permissions();
    const bool written = write(Utf8Path(staged));
    if (!failure) fs::permissions(Utf8Path(staged), kept, failure);
    if (written) fs::rename(Utf8Path(staged), target, failure);
    if (!written || failure) {
        fs::remove(Utf8Path(staged), failure);
        return false;
    }
    error.clear();
    return true;
}

}  // namespace

bool CarryExif(const std::string& in, const std::string& out, const CarriedPicture& picture,
               std::string& error) {
    const std::string extension = LowerExtension(out);
    if (extension != ".jpg" && extension != ".jpeg" && extension != ".png" && extension != ".webp")
        return true;
    if (IsStreamTarget(out)) return true;
    int32_t size = 0;
    uint8_t* block = GetImageFileExif(in.c_str(), &size, picture.upright ? 1 : 0);
    if (block == nullptr) return true;
    const Bytes exif(block, block + size);
    FreeMemory(block);
    std::ifstream reading(Utf8Path(out), std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(reading)), std::istreambuf_iterator<char>());
    reading.close();
    const bool placed = extension == ".png"    ? IntoPng(file, exif)
                        : extension == ".webp" ? IntoWebp(file, exif, picture)
                                               : IntoJpeg(file, exif);
    if (!placed) return true;
    return Replace(out, file, error);
}

EncoderExif::EncoderExif(const std::string& in, const std::string& out, bool upright) {
    const std::string extension = LowerExtension(out);
    if (extension != ".avif" && extension != ".jxl") return;
    int32_t size = 0;
    uint8_t* block = GetImageFileExif(in.c_str(), &size, upright ? 1 : 0);
    if (block == nullptr) return;
    static_cast<void>(SetImageSaveExif(block, size));  // without it the copy goes bare
    FreeMemory(block);
}

EncoderExif::~EncoderExif() {
    static_cast<void>(SetImageSaveExif(nullptr, 0));
}

}  // namespace tool
