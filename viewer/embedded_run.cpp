// The viewer without arguments: copies the embedded PNG into a heap buffer, moves
// to the executable's folder, opens a 512 x 288 window, decodes the picture from
// memory, draws it at (16, 16) with its magenta corners left out, waits for a key
// or the close button, releases the picture and ends with code 0.
//
// No step tests a result: a failed step shows only as a black window (or, with no
// window, as a wait on the console), and the run goes on to its end.
#include "viewer/embedded_run.h"

#include <cstdint>
#include <cstdlib>

#include "imagelib/imagelib.h"
#include "viewer/embedded_picture.h"

namespace viewer {
namespace {

constexpr int32_t kScreenWidth = 512;
constexpr int32_t kScreenHeight = 288;
constexpr int32_t kScreenDepth = 32;
constexpr float kPictureLeft = 16.0f;
constexpr float kPictureTop = 16.0f;

// The picture buffer lives until the process ends; it is never released.
unsigned char* CopyEmbeddedPicture() {
    auto* buffer =
        static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(kEmbeddedPictureSize), 1));
    // Without the buffer the run cannot go on.
    if (buffer == nullptr) EndProgram(1);
    for (int32_t i = 0; i < kEmbeddedPictureSize; ++i) buffer[i] = kEmbeddedPicture[i];
    return buffer;
}

}  // namespace

void RunEmbedded() {
    const unsigned char* picture = CopyEmbeddedPicture();
    ChangeToProgramFolder();
    OpenScreen(kScreenWidth, kScreenHeight, kScreenDepth, 1, 0, 0);
    ImageHeader* image = LoadRGBAMemory(picture, kEmbeddedPictureSize);
    PutImage(nullptr, kPictureLeft, kPictureTop, image, kWholeImage, kWholeImage, kWholeImage,
             kWholeImage, PutMode::Transparent);
    WaitKey(-1);
    DestroyImage(image);
    EndProgram(0);
}

}  // namespace viewer
