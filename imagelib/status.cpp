#include "imagelib/status.h"

#include "imagelib/imagelib.h"

namespace imagelib {
namespace {
const char* statusMessage = "LoadImage initialized";
}

void SetStatus(const char* text) { statusMessage = text; }

}  // namespace imagelib

const char* GetLastImageMessage() { return imagelib::statusMessage; }
