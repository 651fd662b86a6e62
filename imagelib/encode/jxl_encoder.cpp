// JPEG XL through libjxl: lossless at quality 100, otherwise the butteraugli
// distance of the format's own quality scale (quality 90 is distance 1, visually
// lossless). Every block libjxl takes comes from the library's allocator.
#include <jxl/encode.h>

#include <cmath>
#include <memory>
#include <vector>

#include "imagelib/core/allocator.h"
#include "imagelib/encode/image_encoder.h"
#include "imagelib/encode/picture_text_writer.h"
#include "imagelib/encode/save_exif.h"

namespace imagelib::encode {
namespace {

// Feeds one picture to a libjxl encoder and gathers the finished file in memory before the sink
// sees it. The steps follow the order libjxl expects: basic info and colour, metadata boxes, frame
// settings and pixels, input closed, output drained. The metadata is not passed in but read from
// the calling thread's save state. A step that fails ends the encode as OutOfMemory, and the
// encoder is destroyed on every return.
constexpr int32_t kDefaultQuality = 90;

void* AllocateForJxl(void*, std::size_t size) {
    return Allocate(size);
}
void ReleaseForJxl(void*, void* block) {
    Release(block);
}
// The null is the opaque pointer libjxl passes back to both callbacks, which ignore it.
const JxlMemoryManager kMemory{nullptr, AllocateForJxl, ReleaseForJxl};

struct EncoderDestroyer {
    void operator()(JxlEncoder* encoder) const { JxlEncoderDestroy(encoder); }
};

void ReleaseBlock(void* block) {
    Release(block);
}

// Linear from quality 30 up: 90 gives 0.1 + 10 × 0.09 = 1, and 30 gives 0.1 + 70 × 0.09 = 6.4.
// Below 30 an exponential term takes over: 20 gives 6.4 + 2.5² / 6.25 = 7.4. Quality 100 does not
// come here, as it is written lossless.
float Distance(int32_t quality) {
    if (quality >= 30) return 0.1f + float(100 - quality) * 0.09f;
    return 6.4f + std::pow(2.5f, float(30 - quality) / 5.0f) / 6.25f;
}

bool Configure(JxlEncoder* encoder, const StagedPixels& pixels, bool lossless) {
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(pixels.width);
    info.ysize = uint32_t(pixels.height);
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    // libjxl counts alpha as an extra channel beside the three colours; the total has to agree
    // with the channel count of the pixel format given with the frame.
    info.num_extra_channels = pixels.channels == 4 ? 1 : 0;
    info.alpha_bits = pixels.channels == 4 ? 8 : 0;
    // Lossless needs the samples kept in their own colour space; otherwise libjxl converts them to
    // XYB, which does not restore them exactly.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    if (JxlEncoderSetBasicInfo(encoder, &info) != JXL_ENC_SUCCESS) return false;
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    return JxlEncoderSetColorEncoding(encoder, &colour) == JXL_ENC_SUCCESS;
}

// Drains the encoder's output into one growing block.
EncodeResult CollectOutput(JxlEncoder* encoder) {
    std::size_t capacity = 64 * 1024, used = 0;
    std::unique_ptr<uint8_t, BlockReleaser> block(static_cast<uint8_t*>(Allocate(capacity)));
    if (!block) return Failed(EncodeStatus::OutOfMemory);
    for (;;) {
        // Worked out anew on each pass, since growing may have moved the block. libjxl advances
        // `next` past what it wrote, which gives the new `used`.
        uint8_t* next = block.get() + used;
        std::size_t room = capacity - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &room);
        used = std::size_t(next - block.get());
        if (status == JXL_ENC_SUCCESS) break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) return Failed(EncodeStatus::OutOfMemory);
        // On null, `block` still owns the old memory and frees it on return.
        auto* grown = static_cast<uint8_t*>(Reallocate(block.get(), capacity * 2));
        if (grown == nullptr) return Failed(EncodeStatus::OutOfMemory);
        static_cast<void>(block.release());  // Reallocate moved it into `grown`
        block.reset(grown);
        capacity *= 2;
    }
    return Encoded(EncodedBytes(block.release(), used, ReleaseBlock));
}

// The thread's save EXIF as an "Exif" box (its TIFF header's offset, 0, first)
// and its save text as an "xml " box of XMP, both in the format's container.
bool AddMetadata(JxlEncoder* encoder) {
    const std::vector<uint8_t>& exif = ThreadSaveExif();
    const TextFields& text = ThreadSaveText();
    // With nothing to add, the container is not requested.
    if (exif.empty() && text.Empty()) return true;
    if (JxlEncoderUseContainer(encoder, JXL_TRUE) != JXL_ENC_SUCCESS ||
        JxlEncoderUseBoxes(encoder) != JXL_ENC_SUCCESS)
        return false;
    if (!exif.empty()) {
        // The four zero bytes are the offset: the TIFF header follows them at once.
        std::vector<uint8_t> box(4, 0);
        box.insert(box.end(), exif.begin(), exif.end());
        if (JxlEncoderAddBox(encoder, "Exif", box.data(), box.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
            return false;
    }
    if (!text.Empty()) {
        const std::string xmp = XmpPacket(text);
        if (JxlEncoderAddBox(encoder, "xml ", reinterpret_cast<const uint8_t*>(xmp.data()),
                             xmp.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
            return false;
    }
    // Ends the boxes only; the frame is still to be added, so the input as a whole is closed
    // later.
    JxlEncoderCloseBoxes(encoder);
    return true;
}

EncodeResult EncodeJxlFile(const StagedPixels& pixels, int32_t quality) {
    quality = ClampQuality(quality, kDefaultQuality);
    const bool lossless = quality == 100;
    const std::unique_ptr<JxlEncoder, EncoderDestroyer> encoder(JxlEncoderCreate(&kMemory));
    if (!encoder || !Configure(encoder.get(), pixels, lossless))
        return Failed(EncodeStatus::OutOfMemory);
    if (!AddMetadata(encoder.get())) return Failed(EncodeStatus::OutOfMemory);
    // The settings belong to the encoder and go with it, so they are not freed here.
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    if (settings == nullptr) return Failed(EncodeStatus::OutOfMemory);
    const bool set =
        lossless ? JxlEncoderSetFrameLossless(settings, JXL_TRUE) == JXL_ENC_SUCCESS
                 : JxlEncoderSetFrameDistance(settings, Distance(quality)) == JXL_ENC_SUCCESS;
    // The last 0 asks for no row alignment: the rows are packed, so `size` is exactly width ×
    // height × channels, 100 × 50 × 4 = 20000 bytes for instance.
    const JxlPixelFormat format{uint32_t(pixels.channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const std::size_t size = std::size_t(pixels.width) * pixels.height * pixels.channels;
    if (!set || JxlEncoderAddImageFrame(settings, &format, pixels.rows, size) != JXL_ENC_SUCCESS)
        return Failed(EncodeStatus::OutOfMemory);
    // Marks the frame as the last one; it has to come before the drain for libjxl to finish the
    // file.
    JxlEncoderCloseInput(encoder.get());
    return CollectOutput(encoder.get());
}

}  // namespace

EncodeStatus EncodeJxl(const RowSource& rows, int32_t quality, ByteSink& sink) {
    return EncodeWhole(rows, sink,
                       [&](const StagedPixels& pixels) { return EncodeJxlFile(pixels, quality); });
}

}  // namespace imagelib::encode
