// The savers (SavePNGFile, SaveBuffer32PNGFile, SaveTGAFile) on small pictures of
// fuzzed size and contents, and on headers with one field spoilt. A save must give
// a file that loads back to the expected pixels; a refusal must give its text and
// leave no file; no temporary file may stay behind either way.
//
// Input: byte 0 picks the saver (bits 0-1), the alpha flag (bit 2) and which field,
// if any, is spoilt (bits 3-5); bytes 1 and 2 the width and height (1 to 64); byte 3
// the bytes per pixel (1, 2 or 4); byte 4 the spoilt field's value; the rest the
// pixels, repeated as far as needed.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "imagelib/core/image_block.h"
#include "imagelib/imagelib.h"

namespace {

enum class Saver { Image, Buffer, Tga };
enum class Spoilt { None, Mark, Bpp, Width, Height };

struct Case {
    Saver saver = Saver::Image;
    bool withAlpha = false;
    Spoilt spoilt = Spoilt::None;
    int32_t width = 1, height = 1, bpp = 4;
    int32_t badValue = 0;
    const uint8_t* pixels = nullptr;
    std::size_t pixelBytes = 0;
};

Case ReadCase(const uint8_t* data, std::size_t size) {
    uint8_t head[5] = {};
    std::memcpy(head, data, size < 5 ? size : 5);
    Case c;
    c.saver = static_cast<Saver>(head[0] % 3);
    c.withAlpha = (head[0] & 4) != 0;
    const int spoilt = (head[0] >> 3) & 7;
    c.spoilt = spoilt < 4 ? Spoilt::None : static_cast<Spoilt>(spoilt - 3);
    c.width = head[1] % 64 + 1;
    c.height = head[2] % 64 + 1;
    static constexpr int32_t kBpps[] = {1, 2, 4};
    c.bpp = c.saver == Saver::Image ? kBpps[head[3] % 3] : 4;
    c.badValue = head[4];
    if (size > 5) {
        c.pixels = data + 5;
        c.pixelBytes = size - 5;
    }
    return c;
}

uint8_t PixelByte(const Case& c, std::size_t index) {
    return c.pixelBytes == 0 ? 0 : c.pixels[index % c.pixelBytes];
}

// A folder of this process's own, emptied and removed when the process ends.
const std::string& Folder() {
    static const std::string folder = [] {
        char pattern[] = "/dev/shm/imagelib-fuzz-XXXXXX";
        char fallback[] = "/tmp/imagelib-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) made = mkdtemp(fallback);
        fuzz::Require(made != nullptr, "a temporary folder");
        return std::string(made);
    }();
    return folder;
}

std::string Target() {
    return Folder() + "/out";
}

bool FolderEmpty() {
    DIR* dir = opendir(Folder().c_str());
    fuzz::Require(dir != nullptr, "the folder stays");
    bool empty = true;
    while (const dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            empty = false;
    closedir(dir);
    return empty;
}

void RemoveFolder() {
    unlink(Target().c_str());
    rmdir(Folder().c_str());
}

// The saved file's pixels as LoadRGBAFile gives them back (B, G, R, A), expected
// from the source pixel at (x, y).
void ExpectedBgra(const Case& c, const uint8_t* source, uint8_t* out) {
    if (c.saver == Saver::Buffer) {  // plain R, G, B, A
        const uint8_t bgra[4] = {source[2], source[1], source[0],
                                 c.withAlpha ? source[3] : uint8_t{255}};
        std::memcpy(out, bgra, 4);
    } else if (c.bpp == 4) {
        std::memcpy(out, source, 3);
        out[3] = c.withAlpha ? source[3] : 255;
    } else {  // grey, and for 2 bytes the high byte as alpha
        out[0] = out[1] = out[2] = source[0];
        out[3] = c.bpp == 2 ? source[1] : 255;
    }
}

void CheckFileHolds(const Case& c, const uint8_t* firstRow, int32_t pitch) {
    ImageHeader* loaded = LoadRGBAFile(Target().c_str());
    fuzz::Require(loaded != nullptr, "the saved file loads");
    fuzz::Require(loaded->width == c.width && loaded->height == c.height, "the size survives");
    for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) {
            uint8_t expected[4];
            ExpectedBgra(c, firstRow + std::size_t(y) * pitch + std::size_t(x) * c.bpp, expected);
            const uint8_t* got =
                imagelib::ImagePixels(loaded) + std::size_t(y) * loaded->pitch + x * 4;
            fuzz::Require(std::memcmp(got, expected, 4) == 0, "the pixels survive");
        }
    }
    DestroyImage(loaded);
}

void Spoil(const Case& c, ImageHeader* image) {
    switch (c.spoilt) {
        case Spoilt::Mark: image->hdr = c.badValue == 7 ? 0 : c.badValue; break;
        case Spoilt::Bpp:
            image->bpp = (c.badValue == 1 || c.badValue == 2 || c.badValue == 4) ? 3 : c.badValue;
            break;
        case Spoilt::Width: image->width = -c.badValue; break;
        case Spoilt::Height: image->height = -c.badValue; break;
        case Spoilt::None: break;
    }
}

const char* ImageRefusalText(Spoilt spoilt) {
    switch (spoilt) {
        case Spoilt::Mark: return "SavePNGFile() failed no (img->hdr != 7) !";
        case Spoilt::Bpp: return "SavePNGFile() failed (bpp must be 1,2 or 4) !";
        case Spoilt::Width: return "SavePNGFile() failed (width<1) !";
        case Spoilt::Height: return "SavePNGFile() failed (height<1) !";
        case Spoilt::None: break;
    }
    return "";
}

void RunImageSaver(const Case& c) {
    ImageHeader* image = imagelib::AllocateImageBlock(c.width, c.height, c.bpp);
    fuzz::Require(image != nullptr, "a small image block");
    uint8_t* rows = imagelib::ImagePixels(image);
    for (std::size_t i = 0; i < std::size_t(image->height) * image->pitch; ++i)
        rows[i] = PixelByte(c, i);
    const int32_t pitch = image->pitch;
    Spoil(c, image);
    if (c.saver == Saver::Tga) {
        const bool saved = SaveTGAFile(image, Target().c_str(), c.withAlpha);
        // The TGA writer goes by GetImageInfo, which refuses only a mark of 0.
        const bool saveable =
            c.spoilt == Spoilt::None || (c.spoilt == Spoilt::Mark && image->hdr != 0);
        fuzz::Require(saved == saveable, "SaveTGAFile refuses exactly the spoilt images");
        if (saved) CheckFileHolds(c, rows, pitch);
    } else {
        const int32_t result = SavePNGFile(image, Target().c_str(), c.withAlpha);
        if (c.spoilt == Spoilt::None) {
            fuzz::Require(result == -1, "SavePNGFile saves");
            fuzz::Require(std::strcmp(GetLastImageMessage(), "SavePNGFile initialized") == 0,
                          "its text");
            CheckFileHolds(c, rows, pitch);
        } else {
            fuzz::Require(result == 0, "SavePNGFile refuses");
            fuzz::Require(std::strcmp(GetLastImageMessage(), ImageRefusalText(c.spoilt)) == 0,
                          "its refusal text");
        }
    }
    imagelib::ReleaseImageBlock(image);
}

void RunBufferSaver(const Case& c) {
    std::vector<uint8_t> pixels(std::size_t(c.width) * c.height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = PixelByte(c, i);
    int32_t width = c.width, height = c.height;
    const char* refusal = nullptr;
    if (c.spoilt == Spoilt::Width) {
        width = -c.badValue;
        refusal = "SaveBuffer32PNGFile() failed (width<1) !";
    } else if (c.spoilt == Spoilt::Height) {
        height = -c.badValue;
        refusal = "SaveBuffer32PNGFile() failed (height<1) !";
    }
    const int32_t result =
        SaveBuffer32PNGFile(Target().c_str(), pixels.data(), width, height, c.withAlpha);
    if (refusal != nullptr) {
        fuzz::Require(result == 0 && std::strcmp(GetLastImageMessage(), refusal) == 0,
                      "SaveBuffer32PNGFile refuses with its text");
        return;
    }
    fuzz::Require(result == -1, "SaveBuffer32PNGFile saves");
    CheckFileHolds(c, pixels.data(), c.width * 4);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Folder();
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const Case c = ReadCase(data, size);
    if (c.saver == Saver::Buffer)
        RunBufferSaver(c);
    else
        RunImageSaver(c);
    unlink(Target().c_str());
    fuzz::Require(FolderEmpty(), "no file stays behind");
    return 0;
}
