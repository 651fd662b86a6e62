// A JPEG XL file's XMP packet (its "xml " box), through libjxl's box events.
#include <jxl/decode.h>

#include <cstring>
#include <string>
#include <vector>

#include "imagelib/decode/library_support.h"

namespace imagelib::decode {

// `xmp` must come in empty, since text already there ends the search at the first box. True with
// `xmp` still empty means the file holds no packet.
bool JxlXmp(Bytes bytes, std::string& xmp) {
    const library::Owned<JxlDecoder, JxlDecoderDestroy> decoder(JxlDecoderCreate(nullptr));
    if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS)
        return false;
    // With box events on, libjxl reports success only once the input is closed.
    JxlDecoderCloseInput(decoder.get());
    std::vector<uint8_t> box;
    std::size_t filled = 0;
    bool reading = false;
    // No event marks a box's end; the next box or the final status implies it, so both call this.
    auto finish = [&] {
        if (!reading) return;
        const std::size_t left = JxlDecoderReleaseBoxBuffer(decoder.get());
        xmp.assign(reinterpret_cast<const char*>(box.data()), box.size() - left);
        reading = false;
    };
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        if (status == JXL_DEC_BOX) {
            finish();
            if (!xmp.empty()) return true;
            JxlBoxType type;
            if (JxlDecoderGetBoxType(decoder.get(), type, JXL_TRUE) != JXL_DEC_SUCCESS)
                return false;
            if (std::memcmp(type, "xml ", 4) != 0) continue;
            box.resize(65536);
            filled = 0;
            JxlDecoderSetBoxBuffer(decoder.get(), box.data(), box.size());
            reading = true;
        } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT && reading) {
            // Release comes before the resize, which may move the storage libjxl writes to. A full
            // 65536-byte buffer gives `filled` = 65536, where writing resumes in 131072 bytes.
            filled = box.size() - JxlDecoderReleaseBoxBuffer(decoder.get());
            if (box.size() >= (std::size_t(1) << 26)) return false;  // no packet is that long
            box.resize(box.size() * 2);
            JxlDecoderSetBoxBuffer(decoder.get(), box.data() + filled, box.size() - filled);
        } else {
            finish();
            // After an error or cut-off input, packet bytes already received still count, even if
            // incomplete.
            return status == JXL_DEC_SUCCESS || !xmp.empty();
        }
    }
}

}  // namespace imagelib::decode
