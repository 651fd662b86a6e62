// An AVIF file's XMP packet, through libavif's parse of the container.
#include <avif/avif.h>

#include <string>

#include "imagelib/decode/library_support.h"

namespace imagelib::decode {

// True means the container parsed, not that it has XMP: without a packet, xmp comes back empty. On
// false, xmp is left as it was.
bool AvifXmp(Bytes bytes, std::string& xmp) {
    const library::Owned<avifDecoder, avifDecoderDestroy> decoder(avifDecoderCreate());
    if (!decoder) return false;
    decoder->strictFlags = AVIF_STRICT_DISABLED;
    // ignoreXMP keeps its default, false, so the parse itself fills image->xmp; no frame is
    // decoded.
    decoder->ignoreExif = AVIF_TRUE;
    if (avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size()) != AVIF_RESULT_OK ||
        avifDecoderParse(decoder.get()) != AVIF_RESULT_OK)
        return false;
    const avifRWData& packet = decoder->image->xmp;
    xmp.assign(reinterpret_cast<const char*>(packet.data), packet.size);
    return true;
}

}  // namespace imagelib::decode
