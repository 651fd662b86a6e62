// An XMP packet put into a WebP file as its "XMP " chunk, through libwebpmux.
#include <webp/mux.h>

#include <string>

#include "imagelib/encode/encoded_bytes.h"

namespace imagelib::encode {

EncodedBytes WebpWithXmp(const EncodedBytes& file, const std::string& xmp) {
    const WebPData data{file.Data(), file.Size()};
    WebPMux* mux = WebPMuxCreate(&data, 0);
    if (mux == nullptr) return {};
    const WebPData chunk{reinterpret_cast<const uint8_t*>(xmp.data()), xmp.size()};
    WebPData out;
    WebPDataInit(&out);
    const bool made = WebPMuxSetChunk(mux, "XMP ", &chunk, 0) == WEBP_MUX_OK &&
                      WebPMuxAssemble(mux, &out) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (!made) return {};
    return EncodedBytes(const_cast<uint8_t*>(out.bytes), out.size, WebPFree);
}

}  // namespace imagelib::encode
