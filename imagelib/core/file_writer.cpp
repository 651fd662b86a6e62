// The file writer's buffering and commit, the same on every system; opening,
// writing and putting the file in place are file_writer_posix.cpp's and
// file_writer_win32.cpp's.
#include "imagelib/core/file_writer.h"

#include <cstring>

#include "imagelib/core/allocator.h"

namespace imagelib {

FileWriter::FileWriter(const char* fileName) {
    target_[0] = '\0';
    temporaryName_[0] = '\0';
    failed_ = !Open(fileName);
    if (failed_) Discard();
}

void FileWriter::TakeLargeBuffer() {
    if (buffer_ != ownBuffer_) return;
    auto* large = static_cast<uint8_t*>(Allocate(kLargeBufferSize));
    if (large == nullptr) return;
    std::memcpy(large, ownBuffer_, used_);
    buffer_ = large;
    capacity_ = kLargeBufferSize;
}

FileWriter::~FileWriter() {
    if (!committed_) Discard();
    if (buffer_ != ownBuffer_) Release(buffer_);
}

bool FileWriter::Append(const void* bytes, std::size_t count) {
    if (failed_) return false;
    if (count == 0) return true;
    const auto* source = static_cast<const uint8_t*>(bytes);
    // A piece that will not fit: a larger buffer, unless it is large enough to go
    // to the file by itself.
    if (used_ + count > capacity_ && count < capacity_) TakeLargeBuffer();
    if (used_ + count > capacity_) {
        if (!Flush()) return false;
        if (count >= capacity_) return WriteAll(fd_, source, count);
    }
    std::memcpy(buffer_ + used_, source, count);
    used_ += count;
    return true;
}

bool FileWriter::Commit() {
    // Flush must come before PutInPlace, which may reuse buffer_ to copy over a hard-linked
    // target.
    if (failed_ || !Flush() || !PutInPlace()) {
        failed_ = true;
        Discard();
        return false;
    }
    committed_ = true;
    return true;
}

bool FileWriter::Flush() {
    const std::size_t pending = used_;
    // Cleared before the write: a failure sets failed_, and the pending bytes are not tried again.
    used_ = 0;
    return WritePiece(buffer_, pending);
}

bool FileWriter::WritePiece(const uint8_t* bytes, std::size_t count) {
    if (!WriteAll(fd_, bytes, count)) return false;
    StartWriteBack();
    return true;
}

bool WriteFileAtomically(const char* fileName, const void* bytes, std::size_t count) {
    FileWriter writer(fileName);
    return writer.Append(bytes, count) && writer.Commit();
}

}  // namespace imagelib
