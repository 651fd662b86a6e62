/*
 * Passes an encoder's bytes to a file writer, or gathers them in memory, where a whole output is
 * held uncopied in whole_ until more bytes follow and both go into out_.
 */
#include "imagelib/encode/byte_sink.h"

#include <utility>

#include "imagelib/core/file_writer.h"

namespace imagelib::encode {

// Makers may count on this much room from either sink.
static_assert(ByteSink::kLeastRoom == FileWriter::kLeastRoom);

bool FileSink::Put(const void* bytes, std::size_t count) {
    return file_.Append(bytes, count);
}

bool FileSink::PutMade(std::size_t expected, void* maker, MakeFunction make) {
    auto made = [&](uint8_t* room, std::size_t size) { return make(maker, room, size); };
    return file_.AppendMade(expected, made);
}

bool MemorySink::Put(const void* bytes, std::size_t count) {
    if (whole_) {
        const EncodedBytes first = std::move(whole_);
        out_.Put(first.Data(), first.Size());
    }
    out_.Put(bytes, count);
    return !out_.Failed();
}

bool MemorySink::PutMade(std::size_t, void* maker, MakeFunction make) {
    uint8_t room[16 * 1024];
    static_assert(sizeof room >= kLeastRoom);
    for (std::size_t made; (made = make(maker, room, sizeof room)) > 0;)
        if (!Put(room, made)) return false;
    return true;
}

bool MemorySink::PutEncoded(EncodedBytes bytes) {
    // Taking over is right only for the first output. The failure test matters because a failed
    // first growth leaves the size at 0, and Finish would then return whole_ as a good file.
    if (whole_ || out_.Size() > 0 || out_.Failed()) return Put(bytes.Data(), bytes.Size());
    whole_ = std::move(bytes);
    return true;
}

EncodedBytes MemorySink::Finish() {
    if (whole_) return std::move(whole_);
    return out_.Finish();
}

}  // namespace imagelib::encode
