// A WebP file's XMP packet (its "XMP " chunk), through libwebpdemux.
#include <webp/demux.h>

#include <memory>
#include <string>

#include "imagelib/decode/reader.h"

namespace imagelib::decode {

// False means only that the demuxer could not parse the container; a file without the chunk gives
// true and leaves xmp as the caller passed it.
bool WebpXmp(Bytes bytes, std::string& xmp) {
    const WebPData data{bytes.data(), bytes.size()};
    struct Deleter {
        void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
    };
    const std::unique_ptr<WebPDemuxer, Deleter> demuxer(WebPDemux(&data));
    if (!demuxer) return false;
    WebPChunkIterator chunk;
    // Chunk numbers count from 1; 0 would ask for the last one.
    if (!WebPDemuxGetChunk(demuxer.get(), "XMP ", 1, &chunk)) return true;
    // Copied by length, so zero bytes in the packet survive.
    xmp.assign(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return true;
}

}  // namespace imagelib::decode
