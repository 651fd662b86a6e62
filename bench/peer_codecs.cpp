// TurboJPEG, libspng and libb64 as a user calls them, plus a reference Base64.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <spng.h>
#include <turbojpeg.h>
extern "C" {
#include <b64/cdecode.h>
#include <b64/cencode.h>
}

#include "peers.h"

namespace bench::peers {
namespace {

// One decompressor a thread for the run, as a program that loads many pictures
// keeps it (a handle serves one thread at a time).
struct TurboJpegDeleter {
    // Called at the end of the thread that made the handle, through the thread_local pointer
    // below.
    void operator()(void* handle) const { tjDestroy(handle); }
};
// The handle is made on a thread's first call and then reused, so later loads on that thread do
// not pay for its setup. Error state lives in it too: tjGetErrorCode must be asked on the thread
// that decoded, before another call uses the handle.
tjhandle Decompressor() {
    thread_local const std::unique_ptr<void, TurboJpegDeleter> handle(tjInitDecompress());
    return handle.get();
}

struct SpngDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Spng = std::unique_ptr<spng_ctx, SpngDeleter>;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// Reads the header only. The subsampling and colour space are asked for because the call needs
// somewhere to put them, and are then dropped.
bool TurboJpegSize(const uint8_t* bytes, std::size_t size, int* width, int* height) {
    int subsampling = 0, colourspace = 0;
    return tjDecompressHeader3(Decompressor(), bytes, static_cast<unsigned long>(size), width,
                               height, &subsampling, &colourspace) == 0;
}

int64_t TurboJpegLoad(const uint8_t* bytes, std::size_t size) {
    int width = 0, height = 0;
    if (!TurboJpegSize(bytes, size, &width, &height)) return -1;
    // The cast widens the product before it is formed: 30000 × 30000 × 4 is 3.6 billion, more than
    // an int holds. The block is new on each call, so its page faults count in the time, unlike in
    // TurboJpegLoadKept.
    auto* pixels = static_cast<unsigned char*>(std::malloc(std::size_t(width) * height * 4));
    const int failed = tjDecompress2(Decompressor(), bytes, static_cast<unsigned long>(size),
                                     pixels, width, width * 4, height, TJPF_BGRA, 0);
    std::free(pixels);
    // tjDecompress2 also reports failure for mere warnings, such as a JPEG cut short, where it
    // still fills the picture. Only a fatal error counts as a refusal.
    return failed && tjGetErrorCode(Decompressor()) == TJERR_FATAL ? -1 : int64_t{width} * height;
}

int64_t TurboJpegLoadKept(const uint8_t* bytes, std::size_t size) {
    int width = 0, height = 0;
    if (!TurboJpegSize(bytes, size, &width, &height)) return -1;
    thread_local std::vector<unsigned char> pixels;  // grown, never given back
    // The buffer only grows: after a 4000 × 3000 picture it holds 48,000,000 bytes, and smaller
    // ones use its front. resize zeroes just the added part, so a thread that has seen its largest
    // picture pays nothing here.
    if (pixels.size() < std::size_t(width) * height * 4)
        pixels.resize(std::size_t(width) * height * 4);
    const int failed = tjDecompress2(Decompressor(), bytes, static_cast<unsigned long>(size),
                                     pixels.data(), width, width * 4, height, TJPF_BGRA, 0);
    return failed && tjGetErrorCode(Decompressor()) == TJERR_FATAL ? -1 : int64_t{width} * height;
}

int64_t SpngLoad(const uint8_t* bytes, std::size_t size) {
    Spng context(spng_ctx_new(0));
    // The context reads from the caller's bytes rather than a copy, so they must stay in place
    // until the decoding is done.
    spng_set_png_buffer(context.get(), bytes, size);
    std::size_t bytesOut = 0;
    if (spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &bytesOut) != 0) return -1;
    void* pixels = std::malloc(bytesOut);
    // The TRNS flag turns a tRNS chunk into alpha. Without it such pictures would come out opaque.
    const int failed =
        spng_decode_image(context.get(), pixels, bytesOut, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    std::free(pixels);
    return failed ? -1 : int64_t(bytesOut / 4);
}

bool SpngWritePng(const char* file, int width, int height, int channels, const uint8_t* rows) {
    std::FILE* out = std::fopen(file, "wb");
    if (out == nullptr) return false;
    Spng context(spng_ctx_new(SPNG_CTX_ENCODER));
    spng_ihdr header{};
    header.width = uint32_t(width);
    header.height = uint32_t(height);
    header.bit_depth = 8;
    header.color_type = channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(context.get(), &header);
    spng_set_png_file(context.get(), out);
    // SPNG_FMT_PNG says the rows already have the layout the header declares, so nothing is
    // converted. FINALIZE writes the closing chunk, without which the file would be incomplete.
    const int failed =
        spng_encode_image(context.get(), rows, std::size_t(width) * height * channels, SPNG_FMT_PNG,
                          SPNG_ENCODE_FINALIZE);
    // The context still refers to the open file, so it goes first. It does not close a file handed
    // to it, which leaves that to fclose.
    context.reset();
    // fclose stands first so that the file is closed even after a failed encode. Its result counts
    // because buffered bytes may only reach the disk here.
    return std::fclose(out) == 0 && failed == 0;
}

std::string ReferenceBase64Encode(const uint8_t* in, std::size_t count) {
    // Rounded up to whole groups: 4 bytes give 8 characters. Filling with '=' up front means the
    // tail below writes only its real characters and the padding is already there.
    std::string text((count + 2) / 3 * 4, '=');
    char* out = text.data();
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3, out += 4) {
        // Three bytes make 24 bits, cut into four 6-bit indexes: "Man" is 0x4D616E, which gives
        // 19, 22, 5, 46 and so "TWFu".
        const uint32_t bits = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        out[0] = kAlphabet[bits >> 18];
        out[1] = kAlphabet[(bits >> 12) & 63];
        out[2] = kAlphabet[(bits >> 6) & 63];
        out[3] = kAlphabet[bits & 63];
    }
    // One or two bytes are left, with the missing ones taken as zero. "M" gives indexes 19 and 16,
    // so "TQ==", and "Ma" gives "TWE=".
    if (i < count) {
        const uint32_t bits =
            uint32_t(in[i]) << 16 | (i + 1 < count ? uint32_t(in[i + 1]) << 8 : 0);
        out[0] = kAlphabet[bits >> 18];
        out[1] = kAlphabet[(bits >> 12) & 63];
        if (i + 1 < count) out[2] = kAlphabet[(bits >> 6) & 63];
    }
    return text;
}

uint8_t* ReferenceBase64Decode(const std::string& text, std::size_t* count) {
    // Built once, on the first call, and shared by all threads. It has an entry for each byte
    // value, and -1 marks those outside the alphabet, so the loop skips line breaks and '=' alike.
    static const auto values = [] {
        struct Table {
            int8_t v[256];
        } table{};
        for (auto& v : table.v) v = -1;
        for (int i = 0; i < 64; ++i) table.v[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
        return table;
    }();
    // The extra 3 bytes cover a last group without padding: 7 characters decode to 5 bytes, and 7
    // / 4 * 3 + 3 is 6. The caller releases the block with free.
    auto* out = static_cast<uint8_t*>(std::malloc(text.size() / 4 * 3 + 3));
    uint8_t* at = out;
    uint32_t bits = 0;
    int held = 0;
    for (const unsigned char c : text) {
        const int v = values.v[c];
        if (v < 0) continue;
        bits = bits << 6 | uint32_t(v);
        if (++held == 4) {
            at[0] = uint8_t(bits >> 16), at[1] = uint8_t(bits >> 8), at[2] = uint8_t(bits);
            at += 3, held = 0, bits = 0;
        }
    }
    // Two characters hold 12 bits and three hold 18, so the shift is 4 or 10 to reach the first
    // byte. For "TWE=" the 18 bits are 79236: shifted by 10 they give 77 ("M"), and by 2, cut to a
    // byte, 97 ("a"). A single left-over character holds only 6 bits and yields nothing.
    if (held >= 2) *at++ = uint8_t(bits >> (6 * held - 8));
    if (held == 3) *at++ = uint8_t(bits >> 2);
    *count = std::size_t(at - out);
    return out;
}

std::size_t B64Encode(const uint8_t* bytes, std::size_t count, char* out) {
    base64_encodestate state;
    base64_init_encodestate(&state);
    const int written =
        base64_encode_block(reinterpret_cast<const char*>(bytes), int(count), out, &state);
    // The state carries the one or two bytes that did not fill a group, and the closing call
    // writes them with their padding, right behind the first part.
    return std::size_t(written + base64_encode_blockend(out + written, &state));
}

std::size_t B64Decode(const char* text, std::size_t count, uint8_t* out) {
    base64_decodestate state;
    base64_init_decodestate(&state);
    return std::size_t(base64_decode_block(text, int(count), reinterpret_cast<char*>(out), &state));
}

}  // namespace bench::peers
