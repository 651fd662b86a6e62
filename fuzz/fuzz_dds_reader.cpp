// The DDS reader on its own. Its header verdict (info) must agree with the decode:
// a header it accepts decodes to the size it gave; anything else is refused with a
// text, before any row is asked for.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "imagelib/decode/picture_limits.h"
#include "imagelib/decode/reader.h"

namespace imagelib::decode {
extern const Reader kDdsReader;
}

namespace {

using namespace imagelib::decode;

class Target final : public ImageTarget {
public:
    uint8_t* RowsWithRoom(int32_t rowsWidth, int32_t rowsHeight, int32_t* pitch, std::size_t,
                          std::size_t*) override {
        fuzz::Require(!asked, "rows asked once");
        asked = true;
        width = rowsWidth;
        height = rowsHeight;
        *pitch = width * 4;
        rows.assign(std::size_t(width) * std::size_t(height) * 4, 0);
        return rows.data();
    }
    bool asked = false;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rows;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);
    PictureInfo info;
    const ReadOutcome header = kDdsReader.info(bytes, info);
    if (header.status != ReadStatus::Decoded) {
        fuzz::Require(header.text != nullptr && header.text[0] != '\0', "a refusal has a text");
        return 0;
    }
    Target target;
    const ReadOutcome decoded = kDdsReader.decode(bytes, info, target);
    fuzz::Require(decoded.status == ReadStatus::Decoded, "an accepted header decodes");
    fuzz::Require(target.width == info.width && target.height == info.height, "the header's size");
    fuzz::Require(target.width >= 1 && target.height >= 1, "size at least 1 x 1");
    fuzz::Require(WithinPictureLimits(target.width, target.height), "within the picture limit");
    fuzz::ReadRows(target.rows.data(), int64_t{target.width} * 4, target.height,
                   int64_t{target.width} * 4);
    return 0;
}
