// The DDS reader on its own. Its header verdict (DdsBytesNeeded) must agree with the
// decode: a header it accepts, given at least the bytes it names, decodes; anything
// else is refused with a text.
#include "fuzz/fuzz_support.h"
#include "imagelib/decode/dds_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const char* headerFailure = nullptr;
    const uint64_t needed = imagelib::DdsBytesNeeded(data, size, &headerFailure);
    const char* failure = nullptr;
    imagelib::DecodedPicture picture = imagelib::DecodeDds(data, size, &failure);
    if (!picture) {
        fuzz::Require(failure != nullptr && failure[0] != '\0', "a refusal has a text");
        fuzz::Require(headerFailure != nullptr || needed > size,
                      "a header accepted with its bytes present decodes");
        return 0;
    }
    fuzz::Require(failure == nullptr, "a decode leaves no text");
    fuzz::Require(headerFailure == nullptr && needed >= imagelib::kDdsHeaderSize && needed <= size,
                  "a decode reads only what the header names");
    fuzz::Require(picture.Width() >= 1 && picture.Height() >= 1, "size at least 1 x 1");
    fuzz::Require(int64_t{picture.Width()} * picture.Height() <= imagelib::kMaxPicturePixels,
                  "within the picture limit");
    fuzz::ReadRows(picture.Pixels(), int64_t{picture.Width()} * 4, picture.Height(),
                   int64_t{picture.Width()} * 4);
    return 0;
}
