#include "imagelib/status.h"

#include "imagelib/core/texts.h"
#include "imagelib/imagelib.h"

namespace imagelib {
namespace {
// Each thread's own: a message one thread read while another wrote it would be a
// data race, and would tell of another thread's call.
thread_local const char* statusMessage = text::kStatusStart;
}  // namespace

void SetStatus(const char* text) {
    statusMessage = text;
}

}  // namespace imagelib

const char* GetLastImageMessage() {
    return imagelib::statusMessage;
}
